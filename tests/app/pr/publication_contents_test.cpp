// The approved content of a publication on real files: the planned files hashed from
// the working tree, their collection order with renames, and the record written with
// the bytes kept in memory only.
#include "app/pr/publication.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pr/scope_fixture.hpp"
#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::publication {
namespace {

namespace fs = std::filesystem;
using ipc::dto::pr::PrFileOp;
using ipc::dto::pr_publication::PrPublicationOperation;
using testing::failed;
using ::testing::Field;
using ::testing::Optional;
using veltrix::testing::FailsWith;
using veltrix::testing::SucceedsWith;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Lines = std::expected<std::vector<std::string>, std::string>;
using Bytes = std::expected<std::string_view, std::string>;

// A deletion carries this as its sync hash, while its exact hash and its bytes are absent.
const std::string kEmptySync = veltrix::file_hash_for_sync("");

// A data root with a.md and b.md, and a PR state file beside it.
struct Tree {
  // `dir` has to stay the first member: members are initialised in the order of their declaration,
  // and the two paths below are built from it. The state file lies outside `root`, so it is not
  // part of the data tree.
  veltrix::testing::TempDir dir;
  fs::path root = dir / "data";
  fs::path state = dir / "pr-state.json";
  Tree() {
    // The CRLF ending is on purpose: it makes the exact hash and the sync hash of this file cover
    // different text.
    write_file(root / "a.md", "alpha\r\n");
    write_file(root / "b.md", "beta\n");
  }
};

// Builds the expected entry straight from the core hash functions, not through the code under
// test. The exact hash covers the bytes as they are, the sync hash their normalised form.
HashedFile written(std::string path, std::string bytes) {
  return HashedFile{PlannedFile{path, veltrix::sha256_hex(bytes), veltrix::file_hash_for_sync(bytes)}, bytes};
}
HashedFile deleted(std::string path) { return HashedFile{PlannedFile{path, std::nullopt, kEmptySync}, std::nullopt}; }

// Path, hashes and bytes in one comparable line.
std::vector<std::string> lines(const std::vector<HashedFile>& files) {
  std::vector<std::string> out;
  for (const HashedFile& f : files) {
    out.push_back(f.file.relative_path + " " + f.file.exact_hash.value_or("-") + " " + f.file.sync_hash + " " +
                  f.bytes.value_or("<none>"));
  }
  return out;
}

TEST(PublicationContents, EachKindIsHashedFromTheWorkingTree) {
  Tree t;
  auto update = hash_publication_file(t.root, "a.md", PrFileOp::Update);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(lines({*update}), lines({written("a.md", "alpha\r\n")}));
  // The exact bytes and the normalised content hash differ for a CRLF file.
  EXPECT_NE(update->file.exact_hash, veltrix::sha256_hex("alpha\n"));
  // "alpha\r\n" on disk and "alpha\n" here share one sync hash, so a change of line endings alone
  // does not count as a change of content.
  EXPECT_EQ(update->file.sync_hash, veltrix::file_hash_for_sync("alpha\n"));
  // A deletion is planned for a file that is already gone from the working tree. The absence is
  // what gets approved, so no read takes place that could fail.
  auto gone = hash_publication_file(t.root, "gone.md", PrFileOp::Delete);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_EQ(lines({*gone}), lines({deleted("gone.md")}));
}

TEST(PublicationContents, RefusedPathsFailWithTheirTexts) {
  Tree t;
  // Each name stands for one kind of refusal. outside.md really exists beside the data root, so
  // its refusals cannot be put down to an absent file.
  fs::create_directories(t.root / "folder.md");
  fs::create_symlink(t.root / "a.md", t.root / "link.md");
  write_file(t.dir / "outside.md", "secret");
  struct Case {
    std::string path;
    PrFileOp kind;
    std::string text;
  };
  // A deletion is refused while anything is left at the path, a link included. The backslash path
  // is one plain file name on POSIX and does not exist there, so without the path check it would
  // pass as already deleted. Creates and updates have to read the file, so they refuse links,
  // folders and absent files, each with its own reason.
  for (const Case& c : {
           Case{"a.md", PrFileOp::Delete, "refusing to delete `a.md`: the file still exists in the working tree"},
           Case{"link.md", PrFileOp::Delete, "refusing to delete `link.md`: the file still exists in the working tree"},
           Case{"../outside.md", PrFileOp::Delete, "refusing to delete `../outside.md`: not a data-relative path"},
           Case{"x\\..\\..\\outside.md", PrFileOp::Delete,
                "refusing to delete `x\\..\\..\\outside.md`: not a data-relative path"},
           Case{"link.md", PrFileOp::Create, "Could not read approved publication content: \"link.md\": it is a link"},
           Case{"folder.md", PrFileOp::Update,
                "Could not read approved publication content: \"folder.md\": it is not a regular file"},
           Case{"../outside.md", PrFileOp::Create,
                "Could not read approved publication content: \"../outside.md\": a link on the way"},
           Case{"missing.md", PrFileOp::Create,
                "Could not read approved publication content: \"missing.md\": No such file or directory"},
       }) {
    SCOPED_TRACE(c.path);
    auto hashed = hash_publication_file(t.root, c.path, c.kind);
    // This has to stop the case, because reading `error()` from a result that holds a value is
    // undefined.
    ASSERT_FALSE(hashed);
    EXPECT_EQ(hashed.error(), c.text);
  }
}

// Operations come first in the order given, then each rename as the deletion of its old path
// followed by the content of its new one. With two operations and two renames the result has six
// entries: b.md, x.md, gone-a.md, a.md, gone-c.md, d.md.
TEST(PublicationContents, CollectionOrderAndItsFailures) {
  Tree t;
  write_file(t.root / "d.md", "delta");
  const std::vector<std::pair<std::string, PrFileOp>> ops{{"b.md", PrFileOp::Update}, {"x.md", PrFileOp::Delete}};
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, PrFileOp>> operations;
    std::vector<PlannedRename> renames;
    Lines result;
  };
  // The failing cases reuse `ops`, which succeeds alone in the first case. One bad rename
  // therefore fails the whole collection, and no partial list is returned. In "new file missing"
  // the old path passes as deleted and the read of the new one fails.
  const std::vector<Case> cases{
      {"no renames", ops, {}, lines({written("b.md", "beta\n"), deleted("x.md")})},
      {"old file gone", {}, {{"old.md", "a.md"}}, lines({deleted("old.md"), written("a.md", "alpha\r\n")})},
      {"two renames after the operations",
       ops,
       {{"gone-a.md", "a.md"}, {"gone-c.md", "d.md"}},
       lines({written("b.md", "beta\n"), deleted("x.md"), deleted("gone-a.md"), written("a.md", "alpha\r\n"),
              deleted("gone-c.md"), written("d.md", "delta")})},
      {"old path still present",
       ops,
       {{"a.md", "new.md"}},
       failed("refusing to delete `a.md`: the file still exists in the working tree")},
      {"new file missing", ops, {{"gone.md", "missing.md"}}, failed("Could not read approved publication content: \"missing.md\": No such file or directory")},
      {"old path climbs", ops, {{"../a.md", "b.md"}}, failed("refusing to delete `../a.md`: not a data-relative path")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto collected = collect_publication_contents(t.root, c.operations, c.renames);
    // Brings success and failure into one comparable type, so a single check covers both kinds of
    // case.
    const Lines got = collected ? Lines(lines(*collected)) : Lines(std::unexpected(collected.error()));
    EXPECT_EQ(got, c.result);
  }
}

TEST(PublicationContents, AWrittenRecordKeepsItsBytesInMemoryOnly) {
  Tree t;
  // a.md is listed twice with different bytes. All three entries stay in the intent, but a lookup
  // by path gives the last one, "later".
  auto written_record = write_publication_record(t.state, PrPublicationOperation::Create, "veltrix/ana/fix",
                                                 std::nullopt, std::nullopt,
                                                 {written("a.md", "first"), deleted("x.md"), written("a.md", "later")});
  ASSERT_TRUE(written_record) << written_record.error();
  EXPECT_EQ(approved_content(*written_record, "a.md"), Bytes("later"));
  // A deletion has no bytes to hand out, so asking for its content is an error and not an empty
  // text.
  EXPECT_EQ(approved_content(*written_record, "x.md"), failed("Approved publication content unavailable"));
  EXPECT_EQ(written_record->intent.files.size(), 3u);
  // The file may hold hashes of the content but not the content itself.
  EXPECT_EQ(read_file(t.state).find("later"), std::string::npos);

  auto read_back = read_publication_record(t.state);
  // The intent survives the round trip whole, while the approved bytes do not. A record read back
  // from disk can therefore name a.md and its hashes but has to fail when asked for its content.
  ASSERT_THAT(read_back, SucceedsWith(Optional(Field(&PublicationRecord::intent, written_record->intent))));
  EXPECT_EQ((*read_back)->state_file, t.state);
  EXPECT_EQ(approved_content(**read_back, "a.md"), failed("Approved publication content unavailable"));

  // A second one is refused and changes nothing.
  const std::string before = read_file(t.state);
  // A pending record blocks the next one even for another operation, here a close of number 4 with
  // no files.
  EXPECT_THAT(write_publication_record(t.state, PrPublicationOperation::Close, "veltrix/ana/fix", std::nullopt, 4, {}),
              FailsWith(std::string("A publication still needs review")));
  EXPECT_EQ(read_file(t.state), before);
}

TEST(PublicationContents, ACloseStoresNoFilesAndNoTip) {
  Tree t;
  auto record =
      write_publication_record(t.state, PrPublicationOperation::Close, "veltrix/ana/fix", std::nullopt, 9, {});
  ASSERT_TRUE(record) << record.error();
  auto stored = veltrix::json::parse(read_file(t.state));
  ASSERT_THAT(stored, veltrix::testing::Succeeds());
  const auto& publication = stored->as_object().find("publication")->as_object();
  // `before_tip` is written as an explicit null and not left out; the lookup would return a null
  // pointer for an absent member.
  EXPECT_TRUE(publication.find("before_tip")->is_null());
  EXPECT_TRUE(publication.find("files")->as_array().empty());
  // No id is passed in, so the call makes one and the test can check only its length: 32 hex
  // digits and 4 hyphens, the text form of a UUID.
  EXPECT_EQ(publication.find("id")->as_string().size(), 36u);
  EXPECT_THAT(read_publication_record(t.state), SucceedsWith(Optional(Field(&PublicationRecord::intent, record->intent))));
}

// An absent file and an explicit null both mean that nothing is pending, and neither is an error.
// The second file has no `state` record either, which the PR state loader would refuse but this
// reader does not need.
TEST(PublicationContents, NoRecordReadsAsNone) {
  Tree t;
  EXPECT_THAT(read_publication_record(t.state), SucceedsWith(::testing::Eq(std::nullopt)));
  write_file(t.state, R"({"_veltrix_store_version":1,"publication":null})");
  EXPECT_THAT(read_publication_record(t.state), SucceedsWith(::testing::Eq(std::nullopt)));
}

}  // namespace
}  // namespace veltrix_lib::pr::publication
