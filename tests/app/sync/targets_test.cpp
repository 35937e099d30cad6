/*
 * Checks how the targets and dismissed records of the sync state are read from JSON and written
 * back. The loading tests write a text into a temporary directory and read the same file with both
 * storage loaders, since the two records share one file and damage in either makes both loads
 * fail. The remaining tests skip the file and call the lookup or the record encoder directly. The
 * helpers supply default field values that match the minimal JSON used here, so a case spells out
 * just the fields it is about.
 */
#include "app/sync/targets.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/sync/storage.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync {
namespace {

using veltrix::testing::Succeeds;

using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// Compared as a whole with the error of both loaders, whichever record is damaged, so rewording
// the message in the storage code means changing it here too.
const std::string kInvalid = "Saved state is invalid; its original file was preserved";

// Builds an expected value with the three required fields set and the others left at the struct's
// defaults. The default "/p" and "t" must stay equal to the path and added_at in the JSON texts
// below.
PersistedTarget target(std::string id, std::string path = "/p", std::string added_at = "t") {
  PersistedTarget made;
  made.id = std::move(id);
  made.path = std::move(path);
  made.added_at = std::move(added_at);
  return made;
}

// One context "alpha" holding `targets` as the file's only record.
std::string file_with(const std::string& targets) {
  // The text is spliced in unparsed, so an empty string gives an empty list, two objects joined by
  // a comma give two targets, and a malformed entry reaches the loader as it stands. No dismissed
  // record is written.
  return R"({"_veltrix_store_version": 1, "targets": {"by_context": {"alpha": [)" + targets + "]}}}";
}

TEST(SyncTargetRecords, ReadingTargetsFollowsTheFieldRules) {
  struct Case {
    const char* label;
    std::string content;
    // No value differs from an empty vector, which expects a readable file whose alpha list has no
    // targets.
    std::optional<std::vector<PersistedTarget>> alpha;  // none: the file is invalid
  };
  PersistedTarget full = target("1", "/w", "2026");
  full.label = "Work";
  full.paused = true;
  full.git_kind = GitTargetKind::worktree;
  full.git_main_repo = "/main";
  full.source = TargetSource::workflow_worktree;
  full.worktree_dirs = {"a", "b"};
  PersistedTarget clone = target("1");
  clone.git_kind = GitTargetKind::clone;
  PersistedTarget root = target("1");
  root.source = TargetSource::workflow_root;
  const std::string minimal = R"({"id": "1", "path": "/p", "added_at": "t"})";
  // The array form is positional: id, path, label, added_at, paused, git_kind, git_main_repo,
  // source, worktree_dirs. Fields after added_at may be left off the end, but a null label must
  // hold its place: in ["1", "/p", "t"] the "t" lands in the label slot and added_at is missing,
  // so the file is invalid. A tenth element is refused, while an unknown key in the object form is
  // ignored. The last case inserts its dismissed record at index 1, just after the opening brace,
  // leaving the targets themselves well formed.
  const Case cases[] = {
      {"defaults", file_with(minimal), std::vector{target("1")}},
      {"every field",
       file_with(R"({"id": "1", "path": "/w", "label": "Work", "added_at": "2026", "paused": true,
                     "git_kind": "worktree", "git_main_repo": "/main", "source": "workflow_worktree",
                     "worktree_dirs": ["a", "b"], "unknown": {"x": 1}})"),
       std::vector{full}},
      {"nulls read as none",
       file_with(R"({"id": "1", "path": "/p", "label": null, "added_at": "t", "git_kind": null,
                     "git_main_repo": null, "source": null})"),
       std::vector{target("1")}},
      {"git kind clone", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": "clone"})"),
       std::vector{clone}},
      {"git kind as a one-key map",
       file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": {"clone": null}})"),
       std::vector{clone}},
      {"source", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "source": "workflow_root"})"),
       std::vector{root}},
      {"array form with a null label", file_with(R"(["1", "/p", null, "t"])"), std::vector{target("1")}},
      {"array form of all nine",
       file_with(R"(["1", "/w", "Work", "2026", true, "worktree", "/main", "workflow_worktree", ["a", "b"]])"),
       std::vector{full}},
      {"duplicates are both read", file_with(minimal + "," + minimal), std::vector{target("1"), target("1")}},
      {"an empty list", file_with(""), std::vector<PersistedTarget>{}},
      {"git kind in another case", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": "Clone"})"),
       std::nullopt},
      {"git kind map with a value",
       file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": {"clone": {}}})"), std::nullopt},
      {"git kind map of two",
       file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": {"clone": null, "worktree": null}})"),
       std::nullopt},
      {"git kind in an array", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "git_kind": ["clone"]})"),
       std::nullopt},
      {"worktree dirs null",
       file_with(R"({"id": "1", "path": "/p", "added_at": "t", "worktree_dirs": null})"), std::nullopt},
      {"paused as text", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "paused": "yes"})"),
       std::nullopt},
      {"label as a number", file_with(R"({"id": "1", "path": "/p", "added_at": "t", "label": 3})"),
       std::nullopt},
      {"one target lacks added_at", file_with(minimal + R"(, {"id": "2", "path": "/q"})"), std::nullopt},
      {"array form without the null label", file_with(R"(["1", "/p", "t"])"), std::nullopt},
      {"array form of ten", file_with(R"(["1", "/p", null, "t", false, null, null, null, [], 1])"),
       std::nullopt},
      {"a target as text", file_with(R"("1")"), std::nullopt},
      {"a list that is not an array",
       R"({"targets": {"by_context": {"alpha": {"id": "1"}}}})", std::nullopt},
      {"by_context not an object", R"({"targets": {"by_context": []}})", std::nullopt},
      {"targets as text", R"({"targets": "all"})", std::nullopt},
      {"a damaged dismissed record", file_with(minimal).insert(1, R"("dismissed": {"by_context": {"a": [1]}},)"),
       std::nullopt},
  };
  // Each case gets a new directory, so no file from an earlier case can influence the load.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "sync-targets.json", c.content);
    const auto targets = storage::load_targets(dir / "sync-targets.json");
    const auto dismissed = storage::load_dismissed(dir / "sync-targets.json");
    if (!c.alpha) {
      // An ASSERT returns from the whole test, so the first one that fails also ends the cases
      // after it; it guards the error() call below, which needs a failed result.
      ASSERT_FALSE(targets);
      EXPECT_EQ(targets.error(), kInvalid);
      ASSERT_FALSE(dismissed);
      EXPECT_EQ(dismissed.error(), kInvalid);
      continue;
    }
    ASSERT_TRUE(targets) << targets.error();
    // The context stays in the map even when its list is empty.
    ASSERT_EQ(targets->by_context.size(), 1u);
    EXPECT_EQ(targets->by_context.at("alpha"), *c.alpha);
    ASSERT_THAT(dismissed, Succeeds());
    EXPECT_TRUE(dismissed->by_context.empty());
  }
}

TEST(SyncTargetRecords, MissingRecordsAndFilesReadEmpty) {
  TempDir dir;
  const auto path = dir / "sync-targets.json";
  // Nothing has been written yet, so a file that does not exist is an empty state and not an
  // error.
  EXPECT_EQ(storage::load_targets(path), SyncTargetsBlob{});
  EXPECT_EQ(storage::load_dismissed(path), DismissedBlob{});

  // An empty array passes as a record too: it is the positional form with its fields left off,
  // whereas the text and non-empty array cases of the test above fail.
  for (const char* content : {"{}", R"({"targets": {}, "dismissed": {}})", R"({"targets": [], "dismissed": []})"}) {
    SCOPED_TRACE(content);
    write_file(path, content);
    EXPECT_EQ(storage::load_targets(path), SyncTargetsBlob{});
    EXPECT_EQ(storage::load_dismissed(path), DismissedBlob{});
  }

  // Repeated paths keep their count and order, a context with an empty list is kept, and the
  // unknown key is skipped.
  write_file(path, R"({"dismissed": {"by_context": {"alpha": ["/x", "/x"], "beta": []}, "more": 1}})");
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(storage::load_dismissed(path),
            (DismissedBlob{{{"alpha", {"/x", "/x"}}, {"beta", {}}}}));
  EXPECT_EQ(storage::load_targets(path), SyncTargetsBlob{});
}

TEST(SyncTargetRecords, TheRequiredFlagOfTheLookupIsHonoured) {
  const saved_state::StoreObject empty;
  // The flag matters once a store object exists: an empty object without the key is an error,
  // while no object at all still yields an empty blob.
  EXPECT_THAT(SyncTargetsBlob::from_saved_state(empty, kTargetsKey, saved_state::MissingRecord::required),
              FailsWith("Saved state is missing a required record"));
  EXPECT_EQ(SyncTargetsBlob::from_saved_state(std::nullopt, kTargetsKey, saved_state::MissingRecord::required),
            SyncTargetsBlob{});
}

TEST(SyncTargetRecords, TheWrittenFormLeavesOutWhatIsUnset) {
  PersistedTarget full = target("1", "/w", "2026");
  full.label = "Work";
  full.git_kind = GitTargetKind::clone;
  full.git_main_repo = "/main";
  full.source = TargetSource::workflow_root;
  full.worktree_dirs = {"a"};
  // An unset label is written as null and paused as false, while unset git_kind, git_main_repo and
  // source and an empty worktree_dirs are left out. The comparison is on text, so key order counts
  // as well.
  EXPECT_EQ(veltrix::record::to_json_text(target("1")),
            R"({"id":"1","path":"/p","label":null,"added_at":"t","paused":false})");
  EXPECT_EQ(veltrix::record::to_json_text(full),
            R"({"id":"1","path":"/w","label":"Work","added_at":"2026","paused":false,"git_kind":"clone",)"
            R"("git_main_repo":"/main","source":"workflow_root","worktree_dirs":["a"]})");
  EXPECT_EQ(veltrix::record::to_json_text(SyncTargetsBlob{}), R"({"by_context":{}})");
  EXPECT_EQ(veltrix::record::to_json_text(DismissedBlob{}), R"({"by_context":{}})");
  // Encoding followed by decoding must lose nothing, including paused, which keeps its default
  // here.
  EXPECT_EQ(veltrix::record::decode<PersistedTarget>(veltrix::record::to_value(full)), full);
}

}  // namespace
}  // namespace veltrix_lib::sync
