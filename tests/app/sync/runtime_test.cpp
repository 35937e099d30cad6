// The sync runtime across rebuilds for a newly mounted clone, its generation, its
// checked state load and the purge of one target's working-set entries.
#include "app/sync/runtime.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "core/sync/sync_state.hpp"
#include "app/test_app.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives a runtime over fixed paths, placed at a chosen generation. Tests pass 0, 41 or the 64-bit
// maximum to put the counter where the case needs it.
SyncRuntime started_runtime(std::uint64_t generation) {
  SyncRuntime runtime =
      SyncRuntime::create("/home/u", "/p/sync-targets.json", "/p/sync-state.json", "/p/sync-log.json");
  // Set by hand so that the rebuild test can see the flag survive.
  runtime.poller_started = true;
  runtime.config_generation = generation;
  return runtime;
}

// Every working set holding one entry of `target_id` (and of nothing else) where its
// table is kept per target, and one entry where it is not.
void seed(CloneWorkingSets& sets, const std::string& target_id) {
  // The key comes from the target id, so a second seed adds a row instead of overwriting the
  // first: "t-1" gives agents/t-1.md and "t-2" gives agents/t-2.md.
  const ConflictKey key{"alpha", "agents/" + target_id + ".md"};
  sets.migration_unfinished = true;
  sets.reported_targets.insert(target_id);
  sets.repository_states["/w/" + target_id] = {true, repository_guard::NoRepository{}};
  sets.repository_status[target_id] = {"git failed", {{"claude", {".claude/a.md"}}}, {}};
  // One set for every seed, so two seeded tables compare equal.
  static const repository_guard::ExcludeLines lines =
      std::make_shared<const std::set<std::string>>(std::set<std::string>{"/.claude/a.md"});
  // The outer key is the same for all seeds and only the inner one names the target. A purge of
  // one target must therefore drop the inner entry and leave the row of the file to the other
  // target.
  sets.exclude_contributions["/w/.git/info/exclude"][target_id] = lines;
  sets.translations.entries[{"alpha", veltrix::sync::Provider::codex, "agents/" + target_id + ".md"}] = {
      veltrix::sync::SnapshotText("hash"), std::unexpected(std::string("failed"))};
  // Assigned, not added up: after two seeds the table has two entries and this count is still 1.
  sets.translations.translations_performed = 1;
  sets.active_conflicts[key] = ActiveConflict{"print", {}};
  sets.conflict_revisions[key] = 3;
  sets.conflicted_keys.insert(key);
  sets.withheld_conflicts[key] = {};
  sets.teardown_suppressed.insert("ctx-" + target_id);
  // The time differs from one seed to the next, so approvals can be compared with a copy of the
  // same seeded sets but not with sets seeded separately.
  sets.delete_approvals.push_back({"alpha", target_id, std::chrono::steady_clock::now()});
  sets.declined_deletes.insert({"alpha", "claude", target_id});
  sets.withdrawal_debounce[{"alpha", "codex", target_id, "agents/a.md"}] = 1;
  sets.missing_root_cycles[target_id] = 2;
  sets.deduped_targets.insert(target_id);
  sets.large_doc_chains.insert({"alpha", target_id});
  // The target id is the third part of this key and of the debounce key, but the second part of
  // the large document key, so one purge has to match a different position in each table.
  sets.eclipsed_copies[{"codex", "alpha", target_id, "memories/x/AGENTS.md"}] = {};
  sets.outcomes.record(target_id, {ipc::dto::ArtifactIdDto::Prompt{"p"}}, "codex",
                       ipc::dto::sync::SyncFileStateDto::Failed, false);
}

TEST(RebuildForClone, EmptiesTheCloneAndKeepsWhatTheProcessShares) {
  SyncRuntime runtime = started_runtime(41);
  runtime.paused_all = true;
  seed(runtime.clone, "t-1");
  // Without this check the comparison with empty sets after the rebuild would also pass if the
  // seed had filled nothing.
  ASSERT_NE(runtime.clone, CloneWorkingSets{});
  // A shared pointer, so the later equality means the very same wake object. A fresh one would
  // leave its earlier holders notifying something nobody waits on.
  const auto wake = runtime.poll_notify;
  const auto commit = runtime.conflict_commit_lock;
  const auto requests = runtime.request_lock;
  const auto lifecycle = runtime.context_lifecycle_lock;

  ASSERT_TRUE(runtime.rebuild_for_clone());
  EXPECT_EQ(runtime.clone, CloneWorkingSets{});
  EXPECT_EQ(runtime.config_generation, 42u);
  EXPECT_EQ(runtime.home, fs::path("/home/u"));
  EXPECT_EQ(runtime.targets_path, "/p/sync-targets.json");
  EXPECT_EQ(runtime.state_path, "/p/sync-state.json");
  EXPECT_EQ(runtime.log_path, "/p/sync-log.json");
  EXPECT_TRUE(runtime.paused_all);
  EXPECT_TRUE(runtime.poller_started);  // a later start request still starts nothing
  EXPECT_EQ(runtime.poll_notify, wake);
  EXPECT_EQ(runtime.conflict_commit_lock, commit);
  EXPECT_EQ(runtime.request_lock, requests);
  EXPECT_EQ(runtime.context_lifecycle_lock, lifecycle);
}

TEST(RebuildForClone, AWakeUpThroughAHandleClonedBeforeReachesAWaiterAfter) {
  ManagedSyncRuntime managed(started_runtime(0));
  // The guard is a temporary that ends with the statement, so the next line can take the lock
  // again.
  const std::shared_ptr<lib::PollWake> cloned = (*managed.lock())->poll_notify;
  ASSERT_TRUE((*managed.lock())->rebuild_for_clone());
  const std::shared_ptr<lib::PollWake> after = (*managed.lock())->poll_notify;
  // The other thread may reach its wait after the notify below, so the test also needs a wake-up
  // to be kept until somebody waits. The lambda may capture by reference because the future's
  // destructor joins the thread before `after` goes away.
  auto waiter = std::async(std::launch::async, [&] { return after->wait_for(30s); });
  cloned->notify();
  ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST(RebuildForClone, AnExhaustedGenerationChangesNothing) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  SyncRuntime runtime = started_runtime(kLast);
  seed(runtime.clone, "t-1");
  const CloneWorkingSets before = runtime.clone;
  auto rebuilt = runtime.rebuild_for_clone();
  // One more step from the maximum would wrap to 0, so the rebuild has to refuse before it clears
  // anything; the copy taken above proves that the seeded sets are untouched.
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error(), "Sync configuration generation is exhausted");
  EXPECT_EQ(runtime.config_generation, kLast);
  EXPECT_EQ(runtime.clone, before);
}

TEST(ConfigGeneration, ASavedChangeCountsOneUpAndStopsAtTheMaximum) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t before;
    std::uint64_t after;
  };
  // Here the counter saturates where a rebuild fails: 0 goes to 1, the last value but one goes to
  // the maximum, and the maximum stays put instead of wrapping.
  for (auto [before, after] : {Case{0, 1}, Case{kLast - 1, kLast}, Case{kLast, kLast}}) {
    SCOPED_TRACE(before);
    SyncRuntime runtime = started_runtime(before);
    runtime.bump_config_generation();
    EXPECT_EQ(runtime.config_generation, after);
  }
}

TEST(LoadState, WithoutAMountedCloneNothingIsRead) {
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  // A folder at the state path: any read of it would answer another text.
  fs::create_directories(dir / "sync-state.json");
  auto runtime = test_app.app().manage(std::make_shared<ManagedSyncRuntime>(
      SyncRuntime::create(std::nullopt, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json")));
  test_app.app().manage(std::make_shared<data_folder::selection::MountedClone>());
  EXPECT_EQ(SyncRuntime::load_state(test_app.app(), *runtime),
            std::unexpected(std::string("Select a data clone before loading comparisons")));
  // The clone is still not mounted, yet the answer changes to the poison text, so a poisoned lock
  // is reported ahead of the missing clone.
  testing::poison(*runtime);
  EXPECT_EQ(SyncRuntime::load_state(test_app.app(), *runtime), std::unexpected(std::string(kSyncRuntimePoisoned)));
}

TEST(PurgeTarget, LeavesOnlyTheOtherTargetsEntries) {
  // Seeded with "t-2" alone, this is what the tables kept per target must equal once "t-1" is
  // purged.
  CloneWorkingSets other;
  seed(other, "t-2");
  ManagedSyncRuntime managed(started_runtime(0));
  seed((*managed.lock())->clone, "t-1");
  seed((*managed.lock())->clone, "t-2");
  const CloneWorkingSets both = (*managed.lock())->clone;

  // An id that no table knows must leave all of them as they were.
  SyncRuntime::purge_target(managed, "t-unknown");
  EXPECT_EQ((*managed.lock())->clone, both);

  SyncRuntime::purge_target(managed, "t-1");
  const CloneWorkingSets& purged = (*managed.lock())->clone;
  EXPECT_EQ(purged.reported_targets, other.reported_targets);
  EXPECT_EQ(purged.withdrawal_debounce, other.withdrawal_debounce);
  EXPECT_EQ(purged.missing_root_cycles, other.missing_root_cycles);
  EXPECT_EQ(purged.deduped_targets, other.deduped_targets);
  EXPECT_EQ(purged.repository_status, other.repository_status);
  EXPECT_EQ(purged.exclude_contributions, other.exclude_contributions);
  EXPECT_EQ(purged.large_doc_chains, other.large_doc_chains);
  EXPECT_EQ(purged.eclipsed_copies, other.eclipsed_copies);
  ASSERT_EQ(purged.outcomes.rows().size(), 1u);
  EXPECT_EQ(purged.outcomes.rows()[0].target_id, "t-2");
  // Tables not kept per target, the conflict mirror among them, keep both entries.
  EXPECT_EQ(purged.repository_states, both.repository_states);
  EXPECT_EQ(purged.translations, both.translations);
  EXPECT_EQ(purged.active_conflicts, both.active_conflicts);
  EXPECT_EQ(purged.declined_deletes, both.declined_deletes);
  EXPECT_EQ(purged.delete_approvals, both.delete_approvals);
}

TEST(PurgeTarget, APoisonedLockChangesNothing) {
  ManagedSyncRuntime managed(started_runtime(0));
  seed((*managed.lock())->clone, "t-1");
  const CloneWorkingSets before = (*managed.lock())->clone;
  testing::poison(managed);
  SyncRuntime::purge_target(managed, "t-1");
  // An ordinary lock is refused after the poisoning, so the sets are read through the call that
  // ignores it.
  EXPECT_EQ(managed.lock_even_if_poisoned()->clone, before);
}

}  // namespace
}  // namespace veltrix_lib::sync
