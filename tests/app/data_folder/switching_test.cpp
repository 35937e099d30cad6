// The change journal's read side and the start-up's check of which clone to mount.
#include "app/data_folder/switching.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data_folder/identity_records.hpp"
#include "core/json/reader.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

namespace fs = std::filesystem;
using saved_state::SavedStateFailure;
using selection::BoundClone;
using selection::SelectionError;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
namespace errors = selection::selection_error;

using Loaded = std::expected<std::optional<JournalRecord>, SavedStateFailure>;
using Mounted = std::expected<std::optional<BoundClone>, SelectionError>;
const Loaded kNoJournal = std::optional<JournalRecord>();
const Mounted kNothingSelected = std::optional<BoundClone>();

constexpr std::string_view kId = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";

std::string identity(int root, int git) {
  auto bytes = [](int first) {
    return "[" + std::to_string(first) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  };
  return R"({"version":1,"root":{"volume":7,"file_id":)" + bytes(root) + R"(,"created":9},"git":{"volume":7,"file_id":)" +
         bytes(git) + R"(,"created":9}})";
}

std::string committed_members() {
  return std::string(R"("id":")") + std::string(kId) + R"(","previous":{"path":"/data/old","identity":)" + identity(3, 4) +
         R"(},"destination":{"path":"/data/clone","identity":)" + identity(1, 2) +
         R"(},"origin_url":"https://github.com/a/b.git")";
}

TEST(DecodeJournal, ObjectFormWithCommittedBesideVersionAndStatus) {
  struct Case {
    std::string text;
    bool decodes;
  };
  for (const auto& [text, decodes] : {
           Case{R"({"version":1,"status":"active",)" + committed_members() + "}", true},
           Case{R"({"version":1,"status":"pending","later":true,)" + committed_members() + "}", true},
           Case{R"({"version":1,"status":"Active",)" + committed_members() + "}", false},
           Case{R"({"version":1,)" + committed_members() + "}", false},
           Case{R"({"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":1.5,"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":-1,"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":1,"status":"active"})", false},
           Case{R"([1,"active"])", false},
           Case{"null", false},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_journal(*veltrix::json::parse(text)).has_value(), decodes);
  }
  auto journal = decode_journal(*veltrix::json::parse(R"({"version":1,"status":"active",)" + committed_members() + "}"));
  ASSERT_TRUE(journal) << journal.error();
  EXPECT_EQ(journal->status, Status::active);
  EXPECT_EQ(journal->committed.id, kId);
  EXPECT_EQ(journal->committed.previous.path, "/data/old");
  EXPECT_EQ(journal->committed.destination.identity.root.file_id[0], 1);
  EXPECT_EQ(journal->committed.origin_url, "https://github.com/a/b.git");
}

// The journal's readers name the shapes they expected, and the first missing member of
// the key table (`Journal`'s own members, then `BoundClone`'s).
TEST(DecodeJournal, FailuresNameTheShapeAndTheMissingKey) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string previous = R"("previous":{"path":"/data/old","identity":)" + identity(3, 4) + "}";
  const std::string destination = R"("destination":{"path":"/data/clone","identity":)" + identity(1, 2) + "}";
  const std::string head = std::string(R"({"version":1,"status":"active","id":")") + std::string(kId) + R"(",)";
  for (const auto& [text, message] : {
           Case{"5", "invalid type: integer `5`, expected struct Journal"},
           Case{R"([1,"active"])", "invalid type: sequence, expected struct Journal"},
           Case{head + R"("previous":7,)" + destination + R"(,"origin_url":"u"})",
                "invalid type: integer `7`, expected struct BoundClone"},
           Case{head + R"("previous":{"path":"/data/old"},)" + destination + R"(,"origin_url":"u"})",
                "missing field `identity`"},
           Case{head + previous + "," + destination + "}", "missing field `origin_url`"},
           Case{R"({"version":1,"status":"active"})", "missing field `id`"},
       }) {
    SCOPED_TRACE(text);
    auto decoded = decode_journal(*veltrix::json::parse(text));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), message);
  }
}

class Journals : public ::testing::Test {
 protected:
  fs::path file() const { return dir / "data-folder.json"; }
  void save(std::string_view status) {
    write_file(file(), R"({"_veltrix_store_version":1,"path":"/data/clone","clone_schema_version":2,"clone_identity":)" +
                           identity(1, 2) + R"(,"replacement":{"version":1,"status":")" + std::string(status) + R"(",)" +
                           committed_members() + "}}");
  }
  TempDir dir;
};

TEST_F(Journals, LoadersTellPendingFromActive) {
  EXPECT_EQ(load_outcome_record(file()), kNoJournal);
  write_file(file(), R"({"path":null})");
  EXPECT_EQ(load_outcome_record(file()), kNoJournal);
  write_file(file(), R"({"path":"/data/clone"})");
  EXPECT_EQ(load_selection_journal(file()), kNoJournal);

  save("pending");
  auto pending = load_selection_journal(file());
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->status, Status::pending);
  EXPECT_EQ(load_outcome_record(file()), pending);

  save("active");
  EXPECT_EQ(load_selection_journal(file()), kNoJournal);
  auto active = load_outcome_record(file());
  ASSERT_TRUE(active && *active);
  EXPECT_EQ((*active)->status, Status::active);

  write_file(file(), "{");
  EXPECT_EQ(load_outcome_record(file()), Loaded(std::unexpected(SavedStateFailure::invalid)));
  save("ACTIVE");
  EXPECT_EQ(load_selection_journal(file()), Loaded(std::unexpected(SavedStateFailure::invalid)));
}

class PendingSelection : public ::testing::Test {
 protected:
  PendingSelection() { fs::create_directories(clone / ".git"); }
  fs::path file() const { return dir / "profile" / "data-folder.json"; }
  TempDir dir;
  fs::path clone = dir / "clone";
};

TEST_F(PendingSelection, NothingSelectedIsNone) {
  EXPECT_EQ(check_pending_selection(file()), kNothingSelected);
  write_file(file(), R"({"path":null})");
  EXPECT_EQ(check_pending_selection(file()), kNothingSelected);
}

TEST_F(PendingSelection, ALegacySelectionGetsTheCloneIdentity) {
  write_file(file(), R"({"_veltrix_store_version":1,"path":")" + clone.string() + R"("})");
  auto mounted = check_pending_selection(file());
  ASSERT_TRUE(mounted && *mounted);
  EXPECT_EQ((*mounted)->path, clone);
  EXPECT_EQ((*mounted)->identity, selection::inspect_clone(clone).value());
  auto saved = selection::read_saved_selection(file(), false);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->identity, (*mounted)->identity);
  // Once it has one, the identity is only compared.
  const std::string written = read_file(file());
  EXPECT_EQ(check_pending_selection(file()), mounted);
  EXPECT_EQ(read_file(file()), written);
}

TEST_F(PendingSelection, RefusesAReplacedAMissingAndAPendingClone) {
  ASSERT_TRUE(selection::save_first_selection(file(), clone));
  fs::create_directories(dir / "second" / ".git");
  fs::rename(clone, dir / "first");
  fs::rename(dir / "second", clone);
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneChanged{}))));
  fs::remove_all(clone);
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneUnavailable{}))));

  write_file(file(), R"({"path":")" + (dir / "missing").string() + R"("})");
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneUnavailable{}))));
  write_file(file(), R"({"_veltrix_store_version":3})");
  EXPECT_EQ(check_pending_selection(file()),
            Mounted(std::unexpected(SelectionError(errors::Record{SavedStateFailure::unsupported_version}))));
  write_file(file(), R"({"path":"/data/clone","clone_schema_version":2,"clone_identity":)" + identity(1, 2) +
                         R"(,"replacement":{"version":1,"status":"pending",)" + committed_members() + "}}");
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::ActivationPending{}))));
}

}  // namespace
}  // namespace veltrix_lib::data_folder::switching
