// The removal of one copy from a target with a real repository around it: only a copy
// the sync placed, outside nested repositories, neither tracked nor changed, is
// removed, and the folders it leaves empty go with it, never the root or an alias.
#include "app/sync/removal.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/git/runner.hpp"
#include "app/lib/app.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::Provider;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Each call in these tests passes this one artifact, even for the memory copy under pkg, so it has
// no bearing on which file is removed and only has to come back in the events.
const ipc::dto::ArtifactIdDto kSkill{ipc::dto::ArtifactIdDto::Skill{{ipc::dto::ContextScopeDto::Named{"acme"}}, "x"}};

class SyncDelete : public ::testing::Test {
 protected:
  // The commit makes README.md and pub/SKILL.md tracked. The view has to be taken after it: a view
  // older than the index would block the removals, as AChangedIndexBlocksTheRemoval shows.
  SyncDelete() {
    fs::create_directories(root);
    repos.git(root, {"init", "--quiet", "--initial-branch=main"});
    repos.commit(root, {{"README.md", "r\n"}, {".claude/skills/pub/SKILL.md", "s\n"}});
    refresh_view();
  }
  // The hook is global and the lambda a test stores in it captures that test's locals by
  // reference. Left set, it would be called in a later test after those locals are gone.
  ~SyncDelete() override { target_writer::target_file::testing::on_step = nullptr; }

  // No earlier view is passed, so nothing can be reused and the view is built from the repository
  // as it is now.
  void refresh_view() { repository = repository_guard::repository_view(git, root, nullptr); }

  // A copy the sync wrote: the file and its snapshot.
  void place(const std::string& relative, const fs::path& target_relative, const std::string& bytes) {
    // The recorded hash comes from the given bytes, not from the disk, so a test makes an edited
    // copy by writing the file once more after this call. The relative name is the key in the sync
    // state and may differ from the place on disk: memories/pkg/AGENTS.md is kept at
    // pkg/CLAUDE.md.
    write_file(root / target_relative, bytes);
    FileSyncSnapshot snapshot;
    snapshot.target_hash = veltrix::file_hash_for_sync(bytes);
    state.put_file_snapshot("acme", "t", std::nullopt, relative, snapshot);
  }

  // The target points at the fixture's repository member, so a test that assigns another state
  // before calling this changes what the removal sees.
  SyncDeleteResult remove(const std::string& relative, std::vector<std::string> worktrees = {}) {
    const DeleteTarget target{root, "t", worktrees, &repository};
    return sync_delete(app.app(), profile / "sync-state.json", target, "acme", Provider::claude, relative, kSkill,
                       state, events);
  }

  // Looks under the same scope and target id that place() writes to, so it says nothing about
  // copies recorded for another target.
  bool recorded(const std::string& relative) const {
    return state.file_snapshot("acme", "t", std::nullopt, relative) != nullptr;
  }

  // The repositories come first because git and root are initialised from them, and members are
  // initialised in the order they are declared.
  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir profile;
  veltrix::testing::TempDir outside;
  git::GitRunner git{repos.environment()};
  fs::path root = repos.root() / "target";
  repository_guard::RepositoryState repository;
  veltrix_lib::testing::TestApp app;
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<kinds::SyncEvent> events;
};

// The event expected for each successful removal. It carries the artifact and not the path, so it
// looks the same for any file of the skill.
const kinds::SyncEvent kRemoved{kinds::OutputRemoved{"t", kSkill, std::nullopt}};

TEST_F(SyncDelete, ACopyWithoutASnapshotIsNeverTouched) {
  write_file(root / ".claude/skills/x/SKILL.md", "hand\n");
  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Untouched);
  EXPECT_EQ(read_file(root / ".claude/skills/x/SKILL.md"), "hand\n");
  EXPECT_TRUE(events.empty());
}

TEST_F(SyncDelete, ACopyInANestedRepositoryStaysAndIsForgotten) {
  // An empty folder named .git is enough to mark pkg as a nested repository. The copy still has
  // the recorded bytes, so nothing but the nesting can keep it from being removed.
  fs::create_directories(root / "pkg/.git");
  place("memories/pkg/AGENTS.md", "pkg/CLAUDE.md", "m\n");
  EXPECT_EQ(remove("memories/pkg/AGENTS.md"), SyncDeleteResult::Untouched);
  EXPECT_EQ(read_file(root / "pkg/CLAUDE.md"), "m\n");
  EXPECT_FALSE(recorded("memories/pkg/AGENTS.md"));
  EXPECT_TRUE(events.empty());
}

TEST_F(SyncDelete, ATrackedCopyIsPublished) {
  // The bytes match both the commit and the snapshot, so the copy is kept for being tracked and
  // not for being changed. The snapshot goes all the same: from here on the file belongs to the
  // repository.
  place("skills/pub/SKILL.md", ".claude/skills/pub/SKILL.md", "s\n");
  EXPECT_EQ(remove("skills/pub/SKILL.md"), SyncDeleteResult::Published);
  EXPECT_EQ(read_file(root / ".claude/skills/pub/SKILL.md"), "s\n");
  EXPECT_FALSE(recorded("skills/pub/SKILL.md"));
  EXPECT_TRUE(events.empty());
}

TEST_F(SyncDelete, InAPublishedSkillFolderOnlyAnUnchangedCopyGoes) {
  // Neither copy is tracked, but both lie beside the committed SKILL.md, which makes their folder
  // a published one.
  place("skills/pub/notes.md", ".claude/skills/pub/notes.md", "n\n");
  place("skills/pub/edited.md", ".claude/skills/pub/edited.md", "e\n");
  write_file(root / ".claude/skills/pub/edited.md", "edited by hand\n");

  EXPECT_EQ(remove("skills/pub/notes.md"), SyncDeleteResult::Removed);
  EXPECT_FALSE(fs::exists(root / ".claude/skills/pub/notes.md"));
  EXPECT_EQ(remove("skills/pub/edited.md"), SyncDeleteResult::Changed);
  EXPECT_EQ(read_file(root / ".claude/skills/pub/edited.md"), "edited by hand\n");
  // The snapshot of an edited copy survives only in a published skill folder. In the next test,
  // outside such a folder, the same result drops it.
  EXPECT_TRUE(recorded("skills/pub/edited.md"));  // a leftover
  // Two calls and one event: the edited copy is kept without a message here.
  EXPECT_EQ(events, std::vector<kinds::SyncEvent>{kRemoved});
}

TEST_F(SyncDelete, ElsewhereAnEditedCopyIsKeptAndNoLongerSynced) {
  place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "one\ntwo\n");
  place("skills/x/crlf.md", ".claude/skills/x/crlf.md", "one\ntwo\n");
  write_file(root / ".claude/skills/x/SKILL.md", "one\nthree\n");
  // Only the line endings differ from the recorded text. That does not count as an edit, so this
  // copy is removed below while the one with a changed word is kept.
  write_file(root / ".claude/skills/x/crlf.md", "one\r\ntwo\r\n");

  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Changed);
  EXPECT_EQ(read_file(root / ".claude/skills/x/SKILL.md"), "one\nthree\n");
  EXPECT_FALSE(recorded("skills/x/SKILL.md"));
  EXPECT_EQ(remove("skills/x/crlf.md"), SyncDeleteResult::Removed);
  EXPECT_FALSE(fs::exists(root / ".claude/skills/x/crlf.md"));
  // The events follow the order of the calls. The kept copy is reported as a failed push whose
  // message is the fixed text for a changed copy.
  const std::vector<kinds::SyncEvent> expected{
      {kinds::PushFailed{"t", kSkill, std::string(kChangedCopyKept), false, std::nullopt}}, kRemoved};
  EXPECT_EQ(events, expected);
}

TEST_F(SyncDelete, ACopyChangedAfterTheMoveGoesBackNeverReplacingAFile) {
  const fs::path folder = root / ".claude/skills/x";
  // What happens while the copy lies under its temporary name: its text is changed, its text is
  // changed and a new file takes the old name, or another file is put in its place.
  enum class Meanwhile { edited, edited_and_name_taken, swapped };
  struct Case {
    Meanwhile meanwhile;
    SyncDeleteResult result;
    std::string at_name;
    std::optional<std::string> backup;
  };
  for (const Case& c : {Case{Meanwhile::edited, SyncDeleteResult::Changed, "theirs\n", std::nullopt},
                        Case{Meanwhile::edited_and_name_taken, SyncDeleteResult::Changed, "new\n", "theirs\n"},
                        Case{Meanwhile::swapped, SyncDeleteResult::Blocked, "swapped\n", std::nullopt}}) {
    SCOPED_TRACE(static_cast<int>(c.meanwhile));
    // The cases share one folder, state and event list. Without this reset the files of one case
    // would spoil the count of folder entries in the next.
    fs::remove_all(folder);
    events.clear();
    place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "mine\n");
    // The removal first moves the copy to a name containing .vx-tmp- and then verifies it. The
    // hook acts on the verify step alone, when the copy is already away from its own name but not
    // yet deleted.
    target_writer::target_file::testing::on_step = [&](const std::string& step) {
      if (step != "verify SKILL.md") return;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".vx-tmp-") == std::string::npos) continue;
        if (c.meanwhile == Meanwhile::swapped) {
          // Another file under the moved copy's name: not the one inspected.
          write_file(folder / "other", "swapped\n");
          fs::rename(folder / "other", entry.path());
        } else {
          write_file(entry.path(), "theirs\n");
        }
      }
      // With the old name taken, the moved copy cannot go back without destroying the new file, so
      // it has to end up under the backup name.
      if (c.meanwhile == Meanwhile::edited_and_name_taken) write_file(folder / "SKILL.md", "new\n");
    };
    EXPECT_EQ(remove("skills/x/SKILL.md"), c.result);
    EXPECT_EQ(read_file(folder / "SKILL.md"), c.at_name);
    if (c.backup) {
      EXPECT_EQ(read_file(folder / "SKILL.md.veltrix-backup"), *c.backup);
    }
    // Counts what is left in the folder: the file at the name, plus the backup if there is one. A
    // forgotten temporary file would make it one more.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.backup ? 2 : 1);
    // A blocked removal settles nothing: the snapshot stays and no event is sent, so the copy is
    // still known as one the sync placed.
    if (c.meanwhile == Meanwhile::swapped) {
      EXPECT_TRUE(recorded("skills/x/SKILL.md"));
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(SyncDelete, AChangedIndexBlocksTheRemoval) {
  place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "mine\n");
  // The committed file has nothing to do with the copy, but the commit rewrites the index after
  // the view was taken. What the view says about tracked files may then be out of date, so nothing
  // is deleted.
  repos.commit(root, {{"other.txt", "o\n"}});
  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Blocked);
  EXPECT_TRUE(fs::exists(root / ".claude/skills/x/SKILL.md"));
  EXPECT_TRUE(recorded("skills/x/SKILL.md"));
}

TEST_F(SyncDelete, ACopyDeletedByHandIsRemoved) {
  place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "mine\n");
  // With the file already gone the goal is reached, so the result, the dropped snapshot and the
  // event are those of a real removal.
  fs::remove(root / ".claude/skills/x/SKILL.md");
  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Removed);
  EXPECT_FALSE(recorded("skills/x/SKILL.md"));
  EXPECT_EQ(events, std::vector<kinds::SyncEvent>{kRemoved});
}

TEST_F(SyncDelete, TheLastFileTakesItsEmptiedFoldersButNeverTheToolFolderOrTheRoot) {
  repository = repository_guard::NoRepository{};
  fs::path bare = repos.root() / "bare";
  fs::create_directories(bare);
  // Both place() and remove() build their paths on root, so the swap points the whole fixture at a
  // folder without git. The repository state was set to match beforehand.
  std::swap(root, bare);
  place("skills/x/docs/a.md", ".claude/skills/x/docs/a.md", "a\n");
  EXPECT_EQ(remove("skills/x/docs/a.md"), SyncDeleteResult::Removed);
  // Deleting a.md empties docs, then x, then skills, and each goes in turn. The climb ends at
  // .claude, which stays although it is empty too.
  EXPECT_FALSE(fs::exists(root / ".claude/skills"));
  EXPECT_TRUE(fs::is_directory(root / ".claude"));
  EXPECT_TRUE(fs::is_empty(root / ".claude"));
}

TEST_F(SyncDelete, TheHomeFolderMayHoldTheDataClone) {
  // The auto-target's root is the home folder, where a data clone often lies.
  fs::create_directories(root / "data/.git");
  // The managed clone lies inside the target's root, while the copy lies outside the clone. A root
  // that merely contains the clone must not stop the removal.
  app.app().manage(std::make_shared<data_folder::selection::MountedClone>(
      data_folder::selection::identify_clone(root / "data").value()));
  write_file(root / ".claude/skills/x/SKILL.md", "a\n");
  FileSyncSnapshot snapshot;
  snapshot.target_hash = veltrix::file_hash_for_sync("a\n");
  // The target id differs from the one built into place() and remove(), so this test writes the
  // snapshot and makes the call itself.
  state.put_file_snapshot("acme", "global-auto", std::nullopt, "skills/x/SKILL.md", snapshot);
  const DeleteTarget home{root, "global-auto", {}, &repository};
  EXPECT_EQ(sync_delete(app.app(), profile / "sync-state.json", home, "acme", Provider::claude, "skills/x/SKILL.md",
                        kSkill, state, events),
            SyncDeleteResult::Removed);
  EXPECT_FALSE(fs::exists(root / ".claude/skills/x/SKILL.md"));
}

TEST_F(SyncDelete, UnderALinkedClaudeFolderTheLinkAndItsFolderStay) {
  repository = repository_guard::NoRepository{};
  fs::path bare = repos.root() / "linked";
  fs::create_directories(bare);
  std::swap(root, bare);
  fs::create_directories(outside / "claude");
  // Here .claude itself is the link. Removal works through it, and the climb over emptied folders
  // must delete neither the link nor the folder it leads to.
  fs::create_directory_symlink(outside / "claude", root / ".claude");
  place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "mine\n");
  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Removed);
  EXPECT_TRUE(fs::is_symlink(root / ".claude"));
  EXPECT_TRUE(fs::is_directory(outside / "claude"));
  EXPECT_TRUE(fs::is_empty(outside / "claude"));
}

TEST_F(SyncDelete, AFolderSwappedForALinkOutsideFailsAndTouchesNothing) {
  place("skills/x/SKILL.md", ".claude/skills/x/SKILL.md", "mine\n");
  fs::create_directories(outside / "x");
  // The outside file has exactly the recorded bytes, so comparing hashes would let it be deleted.
  // Only the check of the path can stop that.
  write_file(outside / "x/SKILL.md", "mine\n");
  fs::remove_all(root / ".claude/skills/x");
  fs::create_directory_symlink(outside / "x", root / ".claude/skills/x");
  EXPECT_EQ(remove("skills/x/SKILL.md"), SyncDeleteResult::Failed);
  EXPECT_EQ(read_file(outside / "x/SKILL.md"), "mine\n");
  // Unlike a blocked removal, a failed one is reported, with one event, and the snapshot is kept.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<kinds::PushFailed>(events[0].value));
  EXPECT_TRUE(recorded("skills/x/SKILL.md"));
}

}  // namespace
}  // namespace veltrix_lib::sync::apply
