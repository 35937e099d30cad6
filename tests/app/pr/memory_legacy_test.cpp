// Repository paths and the legacy CLAUDE.md of memories on a real clone with a bare
// file:// origin: the paths a pull request may delete, the file operations that publish
// a memory whose legacy file main or the pull request still carries, the revert's
// legacy-only refusal, and the rows and pairings of the pull-request side.
#include "app/pr/memory_legacy.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/pr/clone_scope.hpp"
#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::memory_legacy {
namespace {

namespace fs = std::filesystem;
namespace scope = veltrix::model::context_scope;
using clone_scope::FileOp;
using ipc::dto::pr::PrFileOp;
using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// An empty subpath means the context's own memory, directly under its memories folder.
ArtifactId memory(std::string context, std::string subpath) {
  return ArtifactId{ArtifactId::Memory{scope::Context::named(std::move(context)), std::move(subpath)}};
}
// Skills stand for artifacts without a legacy file; the functions below answer them with no value.
ArtifactId skill(std::string name) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(name)}}; }

// The two names of one memory, team/notes: kP is the current file and kL the legacy one in the
// same folder. Comments below call them P and L.
const std::string kP = "contexts/team/memories/notes/AGENTS.md";
const std::string kL = "contexts/team/memories/notes/CLAUDE.md";

TEST(LegacyMemoryPaths, LegacyPathAndItsMemory) {
  EXPECT_EQ(legacy_memory_path(memory("team", "")), "contexts/team/memories/CLAUDE.md");
  EXPECT_EQ(legacy_memory_path(memory("team", "notes")), kL);
  EXPECT_EQ(legacy_memory_path(skill("s")), std::nullopt);

  struct Case {
    std::string path;
    std::optional<ArtifactId> memory;
  };
  // Backslashes count as separators. The path must start at "contexts", have "memories" straight
  // after the context name and end in CLAUDE.md, so a "data/" prefix, a skills folder or the
  // current file name gives no memory.
  for (const Case& c : std::vector<Case>{
           {"contexts\\team\\memories\\notes\\CLAUDE.md", memory("team", "notes")},
           {"contexts/team/memories/CLAUDE.md", memory("team", "")},
           {"contexts/team/CLAUDE.md", std::nullopt},
           {"data/contexts/team/memories/CLAUDE.md", std::nullopt},
           {"contexts/team/memories/notes/AGENTS.md", std::nullopt},
           {"contexts/team/skills/memories/CLAUDE.md", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(memory_id_from_legacy_path(c.path), c.memory) << c.path;
  }
}

TEST(LegacyMemoryPaths, DataRelativeTestRefusesWhatAnySystemReadsAsRooted) {
  // The rules are the same on each platform: a drive letter, a leading separator of either kind or
  // a whole ".." segment is refused, even where the local system would take it as a plain name.
  for (const char* path : {"", "/x.md", "\\x.md", "\\\\server\\x.md", "C:x.md", "c:\\x.md", "../x.md", "a/../b",
                           "a\\..\\b", "a/.."}) {
    EXPECT_FALSE(clone_scope::is_data_relative_path(path)) << path;
  }
  // Dots inside a longer name, as in "a..b", are no parent step, a "." segment is harmless, and a
  // digit before the colon is no drive letter.
  for (const char* path : {"./contexts/a.md", "contexts/a.md", "a/./b", "a..b/c", "1:x.md"}) {
    EXPECT_TRUE(clone_scope::is_data_relative_path(path)) << path;
  }
}

TEST(LegacyMemoryPaths, OnlyWhatIsGoneFromTheWorkingTreeMayBeDeleted) {
  veltrix::testing::TempDir root;
  write_file(root / "contexts/a/present.md", "x");
  fs::create_directories(root / "contexts/a/folder.md");
  fs::create_symlink("present.md", root / "contexts/a/link.md");
  // The target does not exist, so a check that follows links would report this path as absent.
  fs::create_symlink("nowhere.md", root / "contexts/a/dangling.md");
  // Makes contexts/b/present.md reachable through a linked folder although git tracks nothing
  // under that path.
  fs::create_directory_symlink(root / "contexts/a", root / "contexts/b");

  auto not_relative = [](std::string_view path) {
    return "refusing to delete `" + std::string(path) + "`: not a data-relative path";
  };
  auto still_there = [](std::string_view path) {
    return "refusing to delete `" + std::string(path) + "`: the file still exists in the working tree";
  };
  // These must be refused for their form, with the first message, whatever is on disk.
  for (const char* path : {"../x.md", "/x.md", "C:x.md", "\\\\server\\x.md", "a\\..\\b", ""}) {
    EXPECT_EQ(clone_scope::ensure_deletable_path(root.path(), path), not_relative(path)) << path;
  }
  // The link itself counts as the file, so even the dangling one blocks a deletion.
  for (const char* path : {"contexts/a/present.md", "contexts/a/link.md", "contexts/a/dangling.md"}) {
    EXPECT_EQ(clone_scope::ensure_deletable_path(root.path(), path), still_there(path)) << path;
  }
  // A folder does not count, and behind a link git sees no file.
  for (const char* path : {"./contexts/a.md", "contexts/a/folder.md", "contexts/b/present.md", "contexts/none.md"}) {
    // The function returns the text of a refusal, so no value means the deletion may go ahead.
    // That includes a path where nothing was ever present.
    EXPECT_EQ(clone_scope::ensure_deletable_path(root.path(), path), std::nullopt) << path;
  }
}

// The set holds the memory's id, not a path, so both file names lead to the same refusal. The
// context's root memory, the same subpath in another context and a skill are different ids and
// pass, and an empty set refuses nothing.
TEST(LegacyMemoryPaths, ARevertOfALegacyOnlyMemoryIsRefusedByEitherName) {
  const MemoryIds legacy_only{memory("team", "notes")};
  EXPECT_EQ(ensure_not_legacy_only(legacy_only, kP), kLegacyOnlyRefusal);
  EXPECT_EQ(ensure_not_legacy_only(legacy_only, kL), kLegacyOnlyRefusal);
  EXPECT_EQ(ensure_not_legacy_only(legacy_only, "contexts/team/memories/AGENTS.md"), std::nullopt);
  EXPECT_EQ(ensure_not_legacy_only(legacy_only, "contexts/other/memories/notes/CLAUDE.md"), std::nullopt);
  EXPECT_EQ(ensure_not_legacy_only(legacy_only, "contexts/team/skills/s/SKILL.md"), std::nullopt);
  EXPECT_EQ(ensure_not_legacy_only({}, kP), std::nullopt);
}

// A clone whose main carries the memory `team/notes` under its legacy name only.
class LegacyOnMain : public ::testing::Test {
 protected:
  // Must stay the first member: the runner and the clone below are initialised from it, in order
  // of declaration.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  // The two memories are opposites on main: notes has only its legacy file, the root memory only
  // its current one.
  fs::path clone = repos.published_clone({{kL, "legacy\n"}, {"contexts/team/memories/AGENTS.md", "root\n"}});
  ArtifactId notes = memory("team", "notes");
  ArtifactId root_memory = memory("team", "");

  // Unwraps the outer result, so it is for reads expected to succeed. The optional left over is
  // empty for an artifact that has no legacy file.
  std::optional<MainTexts> main_texts(const ArtifactId& id) {
    return read_legacy_memory_at_origin_main(git, clone, id).value();
  }
};

TEST_F(LegacyOnMain, MainTextsOfBothFiles) {
  // Each half pairs a path with its text on main, current file first; a missing text means that
  // main does not carry that file.
  EXPECT_EQ(main_texts(notes), (MainTexts{{kP, std::nullopt}, {kL, "legacy\n"}}));
  EXPECT_EQ(main_texts(root_memory), (MainTexts{{"contexts/team/memories/AGENTS.md", "root\n"},
                                                {"contexts/team/memories/CLAUDE.md", std::nullopt}}));
  EXPECT_EQ(main_texts(skill("s")), std::nullopt);
  veltrix::platform::Environment environment = repos.environment();
  // Puts a git that just exits with status 1 on the path of this environment copy, leaving the
  // fixture's own runner as it was.
  environment.set("PATH", veltrix::testing::write_fake_git(repos.root() / "bin", "exit 1").string());
  git::GitRunner broken(environment);
  // A git that fails is no main without the memory.
  auto unread = read_legacy_memory_at_origin_main(broken, clone, notes);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message, "cat-file batch ended before answering every request");

  // Line endings are ignored in the comparison: CRLF on disk matches LF on main, while a real edit
  // does not.
  write_file(clone / "contexts/team/memories/AGENTS.md", "root\r\n");
  EXPECT_TRUE(clone_scope::matches_upstream_text(main_texts(root_memory), clone, root_memory));
  write_file(clone / "contexts/team/memories/AGENTS.md", "edited\n");
  EXPECT_FALSE(clone_scope::matches_upstream_text(main_texts(root_memory), clone, root_memory));
  // Unknown main texts never count as a match, so a failed read cannot hide a local change.
  EXPECT_FALSE(clone_scope::matches_upstream_text(std::nullopt, clone, root_memory));
  EXPECT_FALSE(clone_scope::matches_upstream_text(main_texts(notes), clone, notes));  // main lacks P
}

TEST_F(LegacyOnMain, FileOperationsOfAMemory) {
  // Puts the clone in the state after a move to the new name: the legacy file is gone and the
  // current one is present. L may be deleted upstream only because it is absent here.
  fs::remove(clone / kL);
  write_file(clone / kP, "edited\n");
  const auto texts = main_texts(notes);
  // Stand for a main with both files and a main with neither, next to the real one, which has only
  // L.
  const MainTexts p_on_main{{kP, "p\n"}, {kL, "legacy\n"}};
  const MainTexts neither{{kP, std::nullopt}, {kL, std::nullopt}};
  using Ops = std::vector<FileOp>;
  struct Case {
    const char* label;
    PrFileOp op;
    bool same_as_main;
    std::optional<MainTexts> texts;
    std::optional<Ops> ops;
  };
  // The first two rows publish P and delete L together. Where P equals main its own operation is
  // dropped and only L's deletion is left. When main could not be read, L is not touched, since
  // nothing shows that it exists upstream.
  for (const Case& c : std::vector<Case>{
           {"edit, legacy on main", PrFileOp::Update, false, texts, Ops{{kP, PrFileOp::Update}, {kL, PrFileOp::Delete}}},
           {"create, legacy on main", PrFileOp::Create, false, texts, Ops{{kP, PrFileOp::Create}, {kL, PrFileOp::Delete}}},
           {"edit equal to main", PrFileOp::Update, true, p_on_main, Ops{{kL, PrFileOp::Delete}}},
           {"nothing legacy on main", PrFileOp::Update, false, neither, Ops{{kP, PrFileOp::Update}}},
           {"git read failed", PrFileOp::Update, false, std::nullopt, Ops{{kP, PrFileOp::Update}}},
       }) {
    auto ops = clone_scope::file_ops_for_create(clone, notes, c.op, c.same_as_main, c.texts);
    ASSERT_TRUE(ops) << c.label << ": " << ops.error();
    EXPECT_EQ(*ops, c.ops) << c.label;
  }
  // No value, as opposed to an empty list, tells the caller that the artifact is not a memory.
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, skill("s"), PrFileOp::Create, false, texts).value(), std::nullopt);

  // Deletions: P must be gone; L goes with P unless main is known to lack P.
  EXPECT_THAT(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Delete, false, texts),
              FailsWith("refusing to delete `" + kP + "`: the file still exists in the working tree"));
  // From here P is absent locally, so its deletion is no longer refused.
  fs::remove(clone / kP);
  // Main is known to lack P, and deleting a path that is not upstream would be pointless, so only
  // L is listed.
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Delete, false, texts),
            Ops({{kL, PrFileOp::Delete}}));
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Delete, false, p_on_main),
            Ops({{kP, PrFileOp::Delete}, {kL, PrFileOp::Delete}}));
  // Without main's texts only the pull request's own files tell that L is upstream.
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Delete, false, std::nullopt),
            Ops({{kP, PrFileOp::Delete}}));
  // Main is unknown, but the pull request's own file list names L, which is enough to delete it
  // along with P.
  EXPECT_EQ(clone_scope::file_ops_for_update(clone, notes, PrFileOp::Delete, false, std::nullopt, {kL}),
            Ops({{kP, PrFileOp::Delete}, {kL, PrFileOp::Delete}}));
  // With neither file on main, P's deletion is still listed, so the result is not empty.
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Delete, false, neither),
            Ops({{kP, PrFileOp::Delete}}));

  // The update form also deletes what the pull request itself carries.
  EXPECT_EQ(clone_scope::file_ops_for_update(clone, notes, PrFileOp::Delete, false, texts, {kP}),
            Ops({{kP, PrFileOp::Delete}, {kL, PrFileOp::Delete}}));
  // Compare with the create form above: here the pull request carries L, so L alone is deleted and
  // P, found in neither place, is left out.
  EXPECT_EQ(clone_scope::file_ops_for_update(clone, notes, PrFileOp::Delete, false, neither, {kL}),
            Ops({{kL, PrFileOp::Delete}}));
  // With P back on disk the operation is an update again, and L is deleted only because the pull
  // request carries it.
  write_file(clone / kP, "edited\n");
  EXPECT_EQ(clone_scope::file_ops_for_update(clone, notes, PrFileOp::Update, false, neither, {kL}),
            Ops({{kP, PrFileOp::Update}, {kL, PrFileOp::Delete}}));
}

TEST_F(LegacyOnMain, ALegacyFileStillPresentLocallyIsNeverDeleted) {
  // The clone still has L from its checkout; only P is added. Compare the test above, which
  // removes L first.
  write_file(clone / kP, "moved\n");
  using Ops = std::vector<FileOp>;
  EXPECT_EQ(clone_scope::file_ops_for_create(clone, notes, PrFileOp::Create, false, main_texts(notes)),
            Ops({{kP, PrFileOp::Create}}));
  // Main and the pull request both carry L, yet its local copy blocks the deletion. P's update
  // stays in the list even though the caller says it equals main.
  EXPECT_EQ(clone_scope::file_ops_for_update(clone, notes, PrFileOp::Update, true, main_texts(notes), {kL}),
            Ops({{kP, PrFileOp::Update}}));
}

TEST_F(LegacyOnMain, RowsAndPairingsOfTheLegacyFile) {
  pr_state::FilePrStates files;
  // Records P as belonging to pull request 7, with its own hash.
  files[kP] = pr_state::FilePrState{7, "hash-p", false};
  // Pull request 7 already has its row under the current path, so no second one is made.
  EXPECT_EQ(clone_scope::lookup_by_repository_path(files, 7, notes, "hash-l"), std::nullopt);
  // The record belongs to 7, not 8, so a row is built for 8: it takes the current path, with the
  // hash passed in and not the recorded "hash-p".
  auto row = clone_scope::lookup_by_repository_path(files, 8, notes, "hash-l");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->relative_path, kP);
  EXPECT_EQ(row->last_pushed_sha, "hash-l");
  EXPECT_FALSE(row->has_pending_update);
  // With no records even 7 gets a row, and a missing hash becomes an empty text.
  EXPECT_EQ(clone_scope::lookup_by_repository_path({}, 7, notes, std::nullopt)->last_pushed_sha, "");

  const std::string root_legacy = "contexts/team/memories/CLAUDE.md";
  const std::string root_current = "contexts/team/memories/AGENTS.md";
  // Given the legacy path, the answer is the current path with the sync hash of that file's text
  // on main, here "root" and a newline.
  EXPECT_EQ(legacy_memory_pairing(git, clone, {}, {}, root_legacy).value(),
            std::pair(root_current, veltrix::file_hash_for_sync("root\n")));
  // No pairing is made when the current path is already in either of the two sets, since it is
  // then accounted for.
  EXPECT_EQ(legacy_memory_pairing(git, clone, {root_current}, {}, root_legacy).value(), std::nullopt);
  EXPECT_EQ(legacy_memory_pairing(git, clone, {}, {root_current}, root_legacy).value(), std::nullopt);
  EXPECT_EQ(legacy_memory_pairing(git, clone, {}, {}, kL).value(), std::nullopt);  // main lacks P
  // Only a legacy path can be paired; the current name gives no value.
  EXPECT_EQ(legacy_memory_pairing(git, clone, {}, {}, root_current).value(), std::nullopt);
}

}  // namespace
}  // namespace veltrix_lib::pr::memory_legacy
