// The shared side-file protocol on a real folder: what the current file reads as,
// the hash gate, the order of the first save steps, and the write.
#include "app/side_files/files.hpp"

#include <gtest/gtest.h>

#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::side_files {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

TEST(SideFileGate, NoFileOnlyNoHashAFileOnlyItsHash) {
  const CurrentFile file{"x", veltrix::file_hash_for_sync("x")};
  struct Case {
    std::string_view name;
    std::optional<CurrentFile> current;
    std::optional<std::string> expected;
    bool passes;
  };
  const Case cases[] = {
      {"absent, none", std::nullopt, std::nullopt, true},
      {"absent, a hash", std::nullopt, file.hash, false},
      {"absent, empty", std::nullopt, "", false},
      {"present, none", file, std::nullopt, false},
      {"present, its hash", file, file.hash, true},
      {"present, empty", file, "", false},
      {"present, upper case", file, [&] {
         std::string upper = file.hash;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }(), false},
  };
  for (const auto& [name, current, expected, passes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(passes_hash_gate(current, expected), passes);
  }
}

TEST(SideFileRead, BytesAreHashedAsReadAndDecodedLossily) {
  veltrix::testing::TempDir dir;
  for (const std::filesystem::path& root : {std::filesystem::path(), dir / "gone", dir.path()}) {
    SCOPED_TRACE(root);
    auto absent = read_current(root, "x.yaml");
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_FALSE(absent->has_value());
  }
  write_file(dir / "x.yaml", "a: caf\xe9\r\n");
  auto current = read_current(dir.path(), "x.yaml");
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->text, "a: caf\xEF\xBF\xBD\r\n");
  EXPECT_EQ((*current)->hash, veltrix::sha256_hex("a: caf\xe9\r\n"));  // not UTF-8: the raw bytes
}

TEST(SideFileSave, ThePreconditionComesFirstAndCreatesNothing) {
  veltrix::testing::TempDir dir;
  auto opened = open_current(dir / "gone", "x.yaml", std::nullopt);
  ASSERT_THAT(opened, Succeeds());
  EXPECT_TRUE(std::holds_alternative<RepoMissing>(*opened));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));

  std::filesystem::create_directories(dir / ".git");
  std::filesystem::create_directories(dir / "x.yaml");
  EXPECT_THAT(open_current(dir.path(), "x.yaml", std::nullopt),
              FailsWith("read " + (dir / "x.yaml").string() + ": Is a directory"));
}

TEST(SideFileSave, TheSelfWriteIsRecordedBeforeTheWrite) {
  veltrix::testing::TempDir dir;
  fs::self_writes::RecentSelfWrites self_writes;
  // The write fails (a folder stands in the way of the replacement), yet the record is there.
  std::filesystem::create_directories(dir / "x.yaml/inside");
  auto failed = write_side_file(dir.path(), "x.yaml", self_writes, "a: 1\n");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("write " + (dir / "x.yaml").string() + ": ")) << failed.error();
  EXPECT_TRUE(self_writes.is_recent(dir / "x.yaml"));

  auto saved = write_side_file(dir.path(), "y.yaml", self_writes, "a: 1\r\n");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->hash, veltrix::file_hash_for_sync("a: 1\n"));
  EXPECT_EQ(read_file(dir / "y.yaml"), "a: 1\r\n");
}

TEST(SideFileSave, MessagesJoinWithSemicolons) {
  EXPECT_EQ(joined_messages({}), "");
  EXPECT_EQ(joined_messages({"a"}), "a");
  EXPECT_EQ(joined_messages({"a", "", "c"}), "a; ; c");
}

}  // namespace
}  // namespace veltrix_lib::side_files
