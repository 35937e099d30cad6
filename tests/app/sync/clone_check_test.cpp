// The physical clone check before every load and commit of the sync state, on real
// clones in temp folders.
#include "app/sync/clone_check.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_file.hpp"
#include "app/test_app.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

namespace fs = std::filesystem;
namespace selection = data_folder::selection;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SyncState;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kReplaced = "The saved data clone was replaced";
const std::string kUnverified = "Could not verify the physical data clone";

FileSyncSnapshot snapshot_with_parent(std::string hash) {
  FileSyncSnapshot snapshot{"2026-01-01T00:00:00Z", "", hash, "2026-01-01T00:00:00Z", hash, std::nullopt};
  snapshot.parent = veltrix::sync::CopyParent{{1, {2}, 3}, std::nullopt};
  return snapshot;
}

// A real clone mounted in an application, with the sync state file of its profile.
struct MountedState {
  MountedState() {
    fs::create_directories(profile);
    app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
    runtime = SyncRuntime::create(std::nullopt, profile / "sync-targets.json", state_file, profile / "sync-log.json");
  }

  lib::App& app() { return test_app.app(); }
  void clone_again() {
    fs::remove_all(clone);
    repos.clone(repos.root() / "clone-origin.git", "clone");
  }
  // A state whose target t-1 of alpha has a copy with a recorded parent, committed.
  SyncState committed_state() {
    SyncState state = SyncState::empty();
    state.put_file_snapshot("alpha", "t-1", std::nullopt, "agents/a.md", snapshot_with_parent("h1"));
    state.put_file_snapshot("alpha", "t-1", "codex", "agents/a.md", snapshot_with_parent("h2"));
    state.put_file_snapshot("alpha", "t-2", std::nullopt, "agents/a.md", snapshot_with_parent("h3"));
    EXPECT_TRUE(commit_sync_state_checked(app(), state_file, state));
    return state;
  }

  veltrix::testing::GitRepos repos;
  fs::path clone = repos.published_clone({{"contexts/alpha/agents/a.md", "a\n"}});
  fs::path profile = repos.root() / "profile";
  fs::path state_file = profile / "sync-state.json";
  veltrix_lib::testing::TestApp test_app;
  SyncRuntime runtime;
};

class CloneCheck : public ::testing::Test, public MountedState {};

// A change of the mounted clone on disk and the check's refusal of it.
struct CloneChange {
  const char* label;
  std::function<void(MountedState&)> change;
  std::string expected;
};

// The changes every check refuses, the full one and the kept one alike.
std::vector<CloneChange> clone_changes() {
  return {
      {"deleted and cloned again at the same path", [](MountedState& t) { t.clone_again(); }, kReplaced},
      {"another .git under the same root",
       [](MountedState& t) {
         fs::rename(t.clone / ".git", t.repos.root() / "old-git");
         fs::copy(t.repos.root() / "old-git", t.clone / ".git", fs::copy_options::recursive);
       },
       kReplaced},
      {"the root replaced by a file",
       [](MountedState& t) {
         fs::remove_all(t.clone);
         write_file(t.clone, "not a clone");
       },
       kUnverified},
      {"the root gone", [](MountedState& t) { fs::remove_all(t.clone); }, kUnverified},
  };
}

TEST_F(CloneCheck, TheMountedCloneLoadsAndCommits) {
  EXPECT_TRUE(verify_active_clone(app()));
  const SyncState state = committed_state();
  EXPECT_EQ(load_sync_state_checked(app(), state_file), state);
}

TEST_F(CloneCheck, AChangedCloneBlocksEveryLoadAndCommit) {
  for (const CloneChange& c : clone_changes()) {
    SCOPED_TRACE(c.label);
    MountedState t;
    t.committed_state();
    const std::string before = read_file(t.state_file);
    c.change(t);
    EXPECT_EQ(verify_active_clone(t.app()), std::unexpected(c.expected));
    EXPECT_EQ(load_sync_state_checked(t.app(), t.state_file), std::unexpected(c.expected));
    EXPECT_EQ(commit_sync_state_checked(t.app(), t.state_file, SyncState::empty()), std::unexpected(c.expected));
    EXPECT_EQ(reset_target_comparisons(t.app(), t.runtime, "alpha", "t-1"), std::unexpected(c.expected));
    EXPECT_EQ(read_file(t.state_file), before);
  }
}

// The kept check of a pass's holds keeps the verified folders open between checks; a
// clone changed between two of them is refused as the full check refuses it, and the
// next check after a refusal is a full one again.
TEST_F(CloneCheck, AKeptCheckRefusesACloneChangedBetweenTwoChecks) {
  std::vector<CloneChange> cases = clone_changes();
  cases.insert(cases.end(), {
      {"the root moved away and a copy moved in",
       [](MountedState& t) {
         fs::rename(t.clone, t.repos.root() / "moved");
         fs::copy(t.repos.root() / "moved", t.clone, fs::copy_options::recursive);
       },
       kReplaced},
      {"the root moved away and another clone moved in with the old .git",
       [](MountedState& t) {
         fs::rename(t.clone, t.repos.root() / "moved");
         fs::create_directories(t.clone);
         fs::rename(t.repos.root() / "moved/.git", t.clone / ".git");
       },
       kReplaced},
      {".git gone", [](MountedState& t) { fs::remove_all(t.clone / ".git"); }, kUnverified},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MountedState t;
    KeptCloneCheck kept;
    ASSERT_TRUE(kept.verify(t.app()));
    ASSERT_TRUE(kept.verify(t.app()));
    c.change(t);
    EXPECT_EQ(kept.verify(t.app()), std::unexpected(c.expected));
    EXPECT_EQ(kept.verify(t.app()), std::unexpected(c.expected));
    EXPECT_EQ(verify_active_clone(t.app()), std::unexpected(c.expected));
  }
}

TEST_F(CloneCheck, AKeptCheckFollowsTheMountedRecord) {
  KeptCloneCheck kept;
  ASSERT_TRUE(kept.verify(app()));
  // The clone moved away and back is the same folder: the full check passes again.
  fs::rename(clone, repos.root() / "aside");
  EXPECT_EQ(kept.verify(app()), std::unexpected(kUnverified));
  fs::rename(repos.root() / "aside", clone);
  EXPECT_TRUE(kept.verify(app()));

  // Another clone mounted in the slot is checked for itself, and refused once replaced.
  const fs::path second = repos.published_clone({{"contexts/beta/agents/b.md", "b\n"}}, "second");
  ASSERT_TRUE(app().state<selection::MountedClone>()->set(selection::identify_clone(second).value()));
  EXPECT_TRUE(kept.verify(app()));
  fs::remove_all(second / ".git");
  repos.git(second, {"init", "--quiet", "-b", "main"});
  EXPECT_EQ(kept.verify(app()), std::unexpected(kReplaced));

  // An empty slot refuses, whatever was kept.
  ASSERT_TRUE(app().state<selection::MountedClone>()->set(selection::identify_clone(clone).value()));
  ASSERT_TRUE(kept.verify(app()));
  veltrix_lib::testing::TestApp empty;
  empty.app().manage(std::make_shared<selection::MountedClone>());
  EXPECT_EQ(kept.verify(empty.app()), std::unexpected(std::string(kSelectCloneFirst)));
}

TEST_F(CloneCheck, WithoutAMountedRecordTheCheckPassesAndAnEmptySlotFails) {
  veltrix_lib::testing::TestApp unplaced;
  EXPECT_TRUE(verify_active_clone(unplaced.app()));

  veltrix_lib::testing::TestApp empty;
  empty.app().manage(std::make_shared<selection::MountedClone>());
  fs::create_directories(profile / "folder-at-state-path");  // any read of it fails otherwise
  const fs::path unreadable = profile / "folder-at-state-path";
  EXPECT_EQ(load_sync_state_checked(empty.app(), unreadable), std::unexpected(std::string(kSelectCloneFirst)));
  EXPECT_EQ(commit_sync_state_checked(empty.app(), unreadable, SyncState::empty()),
            std::unexpected(std::string(kSelectCloneFirst)));
  EXPECT_TRUE(fs::is_empty(unreadable));
}

TEST_F(CloneCheck, AResetForgetsOnlyThatTargetsParents) {
  SyncState expected = committed_state();
  ASSERT_TRUE(reset_target_comparisons(app(), runtime, "alpha", "t-1"));
  expected.clear_copy_parents("alpha", "t-1");
  auto loaded = load_sync_state_checked(app(), state_file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(loaded->file_snapshot("alpha", "t-1", "codex", "agents/a.md")->data_hash, "h2");
  EXPECT_FALSE(loaded->file_snapshot("alpha", "t-1", std::nullopt, "agents/a.md")->parent);
  EXPECT_TRUE(loaded->file_snapshot("alpha", "t-2", std::nullopt, "agents/a.md")->parent);
}

TEST_F(CloneCheck, AResetWhoseCloneIsReplacedBeforeItsCommitWritesNothing) {
  committed_state();
  const std::string before = read_file(state_file);
  testing::before_reset_commit = [&] { clone_again(); };
  const auto reset = reset_target_comparisons(app(), runtime, "alpha", "t-1");
  testing::before_reset_commit = nullptr;
  EXPECT_EQ(reset, std::unexpected(kReplaced));
  EXPECT_EQ(read_file(state_file), before);
}

}  // namespace
}  // namespace veltrix_lib::sync::storage
