// The sync poller on a real data clone: the task's start, wait and wake-ups with an
// injected period, each gate of a cycle driven directly, and full cycles that
// distribute the passes' corpus into a git project and the temporary home.
#include "app/sync/poller.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/call_record.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "app/sync/exclude_block.hpp"
#include "app/sync/pass_steps.hpp"
#include "app/sync/poller_fixture.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/workflow_types.hpp"
#include "core/sync/sync_state.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync::polling {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PollerWorld;
using testing::Tree;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Cycles counted at their admission; the first one may be held until released.
struct CycleProbe {
  // Counts on whichever thread runs the cycle while the test body polls it, hence atomic.
  std::atomic<int> admitted{0};
  // Must stay declared above `released`: members are initialised in declaration order, and the
  // next initialiser takes its future from this promise.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A plain bool, so a test sets it before it starts the poller and leaves it alone afterwards.
  bool hold_first = false;

  // Each test chooses the period: one hour makes the timer irrelevant, so further cycles must come
  // from wake-ups, while 20 ms lets the timer drive them.
  std::shared_ptr<PollerSeams> seams(std::chrono::milliseconds period) {
    auto placed = std::make_shared<PollerSeams>();
    placed->period = period;
    placed->cycle_admitted = [this] {
      // The count rises before the wait, so a test can see `admitted == 1` while that cycle is
      // still held here. Later cycles see 2 or more and pass straight through, even with
      // `hold_first` set.
      if (++admitted == 1 && hold_first) released.wait();
    };
    return placed;
  }
};

class PollerTask : public PollerWorld {
 protected:
  // The lock guard is a temporary that ends with this expression. The caller keeps a shared handle
  // and can notify without holding the runtime lock.
  std::shared_ptr<lib::PollWake> wake() { return runtime->lock().value()->poll_notify; }
  CycleProbe probe;
};

// With a period of one hour a second cycle can come from nothing but the wake-ups. Three of them
// sent while the first cycle is held must merge into one pending wake-up, so the count ends at 2
// and not at 4.
TEST_F(PollerTask, TheFirstCycleRunsAtOnceAndWakeUpsDuringItGiveExactlyOneMore) {
  probe.hold_first = true;
  app().manage(probe.seams(1h));
  start_sync_poller(app());
  // Notifying before the first cycle is admitted would prove nothing, because that wake-up could
  // be used up by the first cycle itself.
  ASSERT_TRUE(eventually([&] { return probe.admitted == 1; }));
  for (int i = 0; i < 3; ++i) wake()->notify();
  probe.release.set_value();
  ASSERT_TRUE(eventually([&] { return probe.admitted == 2; }));
  // Gives a wrong third cycle time to appear; checking at once could pass before it was admitted.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(probe.admitted, 2);
  // Before the ownership notice each cycle ends with its event.
  EXPECT_TRUE(eventually([&] { return count("cycle_completed") == 2; }));
}

// A rebuild of the runtime for its clone must neither lead to a second poller nor cut the running
// one off from handles that were given out earlier. The start is therefore called twice, and the
// wake-up goes through the old handle.
TEST_F(PollerTask, ASecondStartAfterAnActivationSpawnsNothingAndAnEarlierHandleStillWakes) {
  app().manage(probe.seams(1h));
  start_sync_poller(app());
  ASSERT_TRUE(eventually([&] { return probe.admitted == 1; }));
  // Fetched before the rebuild on purpose: asking for it afterwards would test the rebuilt
  // runtime's handle instead of an earlier one.
  const std::shared_ptr<lib::PollWake> before = wake();
  ASSERT_THAT(runtime->lock().value()->rebuild_for_clone(), veltrix::testing::Succeeds());
  start_sync_poller(app());
  // The first cycle may also have refreshed the watched roots, as its end does when
  // one is missing.
  EXPECT_EQ(std::ranges::count(lib::call_record(app()).calls(), "start_sync_poller"), 1);
  // With a period of one hour the second admission can only stem from this notification, which
  // shows that the waiting task still listens to the old handle.
  before->notify();
  ASSERT_TRUE(eventually([&] { return probe.admitted == 2; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(probe.admitted, 2);
}

// The failure is injected before the start. Afterwards the flag must be clear, since a set flag
// would claim a poller that does not run.
TEST_F(PollerTask, AFailedStartCallStartsNothingAndLeavesTheFlagClear) {
  app().manage(probe.seams(1h));
  lib::call_record(app()).fail_with("start_sync_poller", "no poller here");
  start_sync_poller(app());
  EXPECT_FALSE(runtime->lock().value()->poller_started);
  // The first cycle of a running poller comes at once, so a short wait is enough to expose one
  // that started by mistake.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.admitted, 0);
}

// Neither the timer nor an explicit wake-up may get a cycle past a gate that is held exclusively,
// and the skipped cycles must leave no event. Releasing the gate then lets a later period through
// without another wake-up.
TEST_F(PollerTask, WithTheGateHeldExclusivelyCyclesAreSkippedSilently) {
  app().manage(probe.seams(20ms));
  // Taken before the start, so that even the cycle that runs at once meets a closed gate.
  auto exclusive = repository_access::try_exclusive_lease(app());
  ASSERT_TRUE(exclusive);
  start_sync_poller(app());
  // About ten periods of 20 ms pass here, so many cycles have had their chance to be admitted.
  std::this_thread::sleep_for(200ms);
  wake()->notify();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.admitted, 0);
  EXPECT_TRUE(sent().empty()) << joined();
  // Assigning an error destroys the lease held in the expected, which gives the gate back while
  // the variable stays in scope.
  exclusive = std::unexpected(std::string());
  EXPECT_TRUE(eventually([&] { return probe.admitted >= 1; }));
}

// Destruction has to wait for a running cycle, because the cycle still uses the application. The
// first cycle is held at its admission to keep it running for as long as the test needs.
TEST_F(PollerTask, DestroyingTheAppMidCycleWaitsForTheCycleAndEndsCleanly) {
  probe.hold_first = true;
  app().manage(probe.seams(1h));
  start_sync_poller(app());
  ASSERT_TRUE(eventually([&] { return probe.admitted == 1; }));
  // Runs on another thread because the reset blocks until the cycle ends; on this thread the
  // release below would never be reached.
  auto destroyed = std::async(std::launch::async, [&] { test_app.reset(); });
  // A timeout is the wanted result here: the destruction is still waiting for the held cycle.
  EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout);
  probe.release.set_value();
  // The long limit merely keeps a hang from blocking the test for good; a released cycle normally
  // ends far sooner.
  EXPECT_EQ(destroyed.wait_for(20s), std::future_status::ready);
}

// A release request for a folder that is no target: answered by every admitted cycle.
void put_release_request(const fs::path& inbox, const std::string& id, const fs::path& folder) {
  // The id appears both in the file name and in the record. A request `r1.json` is answered by
  // `r1.done.json` in the same folder, which is what the tests look for. The folder goes through
  // `json_text` so that its quoting is valid JSON.
  write_file(inbox / (id + ".json"), "{\"version\":1,\"id\":\"" + id + "\",\"worktree_path\":" +
                                         veltrix::testing::json_text(folder.string()) +
                                         ",\"requested_by\":\"someone\",\"requested_at\":\"x\"}");
}

// These tests call `run_cycle` directly on their own thread, without the poller task. No timer or
// wake-up interferes, and the results can be checked as soon as the call returns.
class PollerGates : public PollerWorld {
 protected:
  void SetUp() override {
    PollerWorld::SetUp();
    // The clone already exists at this point, since its member initialiser ran when the fixture
    // was constructed. The file gives the project content of its own that is not part of the
    // clone.
    write_file(project / "CLAUDE.md", "# mine\n");
    project_id = add("acme", project);
  }
  fs::path inbox() const { return dir / "release-requests"; }

  // Uses `repos` of the base class, which is fully constructed before this member.
  fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  std::string project_id;
};

// Runs the same cycle twice with a different first flag. With true the cycle asks for one publish,
// with false for none; requests are answered and the closing event is sent in both runs.
TEST_F(PollerGates, BeforeTheNoticeACycleAnswersRequestsAndEndsWithItsEvent) {
  set_flags(true, false);
  const Tree before = tree(project);
  put_release_request(inbox(), "r1", dir / "elsewhere");
  // The counter is compared with this baseline and not with zero.
  const auto asked = workflow_types::publish_requests(app());
  run_cycle(app());
  EXPECT_TRUE(fs::exists(inbox() / "r1.done.json"));
  EXPECT_EQ(kinds(), std::vector<std::string>{"cycle_completed"}) << joined();
  EXPECT_EQ(workflow_types::publish_requests(app()), asked + 1);
  EXPECT_EQ(tree(project), before);
  EXPECT_FALSE(fs::exists(home));
  // An unset kind shows that the cycle ended before it probed the targets; a cycle that gets that
  // far stores one.
  EXPECT_EQ(stored(project_id)->git_kind, std::nullopt);

  set_flags(false, false);
  put_release_request(inbox(), "r2", dir / "elsewhere");
  run_cycle(app());
  EXPECT_TRUE(fs::exists(inbox() / "r2.done.json"));
  // Still one above the baseline: that one came from the first cycle, and the second added
  // nothing.
  EXPECT_EQ(workflow_types::publish_requests(app()), asked + 1);
  EXPECT_EQ(count("cycle_completed"), 2u);
}

// Pausing differs from the state before the notice in one visible way: here the cycle does not
// even send its closing event, although it still answers the release request.
TEST_F(PollerGates, UnderPauseAllRequestsAreAnsweredButNoPassRunsAndNoEventIsSent) {
  held().paused_all = true;
  const Tree before = tree(project);
  put_release_request(inbox(), "r1", dir / "elsewhere");
  run_cycle(app());
  EXPECT_TRUE(fs::exists(inbox() / "r1.done.json"));
  EXPECT_TRUE(sent().empty()) << joined();
  EXPECT_EQ(tree(project), before);
  EXPECT_FALSE(fs::exists(home / ".claude"));
}

// Two targets lead to one folder, so the cycle has something to deduplicate. With the write gate
// held, the event of that step is the last thing the cycle may leave behind.
TEST_F(PollerGates, WithAPullRequestWriteInFlightDedupRunsAndNothingAfterIt) {
  // The link and the real path name the same folder, which makes the second target a duplicate of
  // the first.
  fs::create_directory_symlink(project, dir / "link");
  add("acme", dir / "link", false, "2026-02-01T00:00:00Z");
  auto pr_runtime = app().manage(
      std::make_shared<pr::ManagedPrRuntime>(pr::build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json",
                                                                  dir / "rename-ledger.json")));
  // The handle is copied out, so the runtime lock is free again before the cycle runs.
  const pr::WriteGateHandle gate = pr_runtime->lock().value()->write_gate;
  // The hold lasts as long as this variable and so covers the whole cycle below.
  std::optional<pr::WriteHold> writing = pr::try_hold_write(*gate);
  ASSERT_TRUE(writing);
  const Tree before = tree(project);
  run_cycle(app());
  // The missing `cycle_completed` matters as much as the event that is there: it shows that the
  // cycle stopped after the deduplication.
  EXPECT_EQ(kinds(), std::vector<std::string>{"target_deduped"}) << joined();
  EXPECT_EQ(tree(project), before);
  EXPECT_FALSE(fs::exists(home / ".claude"));
}

// Uses the stored kind of the target as a marker of how far the cycle got: unset means the targets
// were not reached, `clone` means they were read and probed.
TEST_F(PollerGates, AFailedPendingMigrationEndsTheCycleBeforeTheTargetsAreRead) {
  held().clone.migration_unfinished = true;
  write_file(dir / "sync-state.json", "not json");  // the migration cannot read its records
  run_cycle(app());
  EXPECT_EQ(stored(project_id)->git_kind, std::nullopt);
  EXPECT_TRUE(sent().empty()) << joined();
  // The flag has to survive the failure, or no later cycle would try the migration again.
  EXPECT_TRUE(held().clone.migration_unfinished);

  // The same cycle without the pending migration reads the targets and probes their kind.
  held().clone.migration_unfinished = false;
  // The test leaves the state file broken, so the cleared flag is the one thing it changed between
  // the two cycles.
  run_cycle(app());
  EXPECT_EQ(stored(project_id)->git_kind, GitTargetKind::clone);
}

// The hook throws for "acme" alone. The native copies of that context must still arrive, its
// provider folders must be missing, and the "global" context must get both kinds.
TEST_F(PollerGates, AThrowingProviderStepLeavesTheNativePassAndTheRestOfTheCycleRunning) {
  testing::before_provider_passes = [](std::string_view context) {
    if (context == "acme") throw std::runtime_error("provider step broke");
  };
  run_cycle(app());
  EXPECT_TRUE(fs::exists(project / ".claude/commands/commit.md"));
  EXPECT_FALSE(fs::exists(project / ".codex"));
  EXPECT_FALSE(fs::exists(project / ".agents"));
  // A provider copy in the home folder proves that the failure in "acme" did not stop the provider
  // passes of the next context.
  EXPECT_TRUE(fs::exists(home / ".codex/agents/helper.toml"));
  // `back()` on an empty vector is undefined, so the test has to stop here if nothing was sent.
  ASSERT_FALSE(kinds().empty());
  EXPECT_EQ(kinds().back(), "cycle_completed");
}

// A target removed or moved while a cycle plans its passes gets nothing from them; a
// moved one is served at its new folder by the next cycle.
TEST_F(PollerGates, ATargetRemovedOrMovedDuringThePassesPlanningGetsNoCopy) {
  // The second round works on new folders with names of their own, because the first round's
  // clones still exist.
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "removed");
    const fs::path old_folder = repos.published_clone({{"README.md", "readme\n"}}, moved ? "old-moved" : "old");
    const fs::path new_folder = repos.published_clone({{"README.md", "readme\n"}}, moved ? "new-moved" : "new");
    const std::string id = add("acme", old_folder);
    const Tree before = tree(old_folder);
    // The hook changes the registry in the middle of a cycle, after the cycle has taken up its
    // targets. That is the moment at which a plan can go stale.
    testing::before_provider_passes = [&](std::string_view context) {
      if (context != "acme") return;
      // As the registry changes a target: the file, then the generation, under the lock.
      auto held = runtime->lock();
      // A failed ASSERT leaves just this lambda and not the test, which is why the lambda must
      // return void.
      ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
        auto& list = blob.by_context["acme"];
        if (moved) {
          for (PersistedTarget& target : list) {
            // Matched by id, because the list of "acme" also holds the fixture's own project.
            if (target.id == id) target.path = new_folder.string();
          }
        } else {
          std::erase_if(list, [&](const PersistedTarget& target) { return target.id == id; });
        }
        // A success value tells the caller that the edit itself was not refused.
        return std::expected<void, std::string>();
      }));
      (*held)->bump_config_generation();
    };
    run_cycle(app());
    // The next cycle must see a registry that stays still. The hook also refers to variables of
    // this round, so it must not outlive them.
    testing::before_provider_passes = {};
    EXPECT_EQ(tree(old_folder), before);
    // The old folder has to stay untouched in this cycle too: the target is now gone or lives
    // elsewhere. A moved target gets its copies in this cycle.
    run_cycle(app());
    EXPECT_EQ(tree(old_folder), before);
    if (moved) {
      EXPECT_TRUE(fs::exists(new_folder / ".claude/commands/commit.md")) << joined();
    }
  }
}

// The damage is local to one repository: its target gets no copies and one event reports it, while
// the home folder is served and the cycle still completes.
TEST_F(PollerGates, ABrokenExcludeBlockGivesItsRepositorysTargetsNoPass) {
  // A begin marker without its end marker makes the block unusable, since nothing tells where the
  // managed lines stop.
  write_file(project / ".git/info/exclude", std::string(exclude_block::kBeginMarker) + "\n/x\n");
  run_cycle(app());
  EXPECT_EQ(count("target_repository_failed"), 1u) << joined();
  EXPECT_FALSE(fs::exists(project / ".claude"));
  EXPECT_TRUE(fs::exists(home / ".claude/CLAUDE.md"));
  EXPECT_EQ(kinds().back(), "cycle_completed");
}

// The folders are created but not registered; each test decides which become targets and in what
// state. That is why `idle` can be a paused target in one test and an ordinary one in another.
class PollerCycle : public PollerWorld {
 protected:
  fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  fs::path shared = repos.published_clone({{"README.md", "readme\n"}}, "shared");
  fs::path idle = repos.published_clone({{"README.md", "readme\n"}}, "idle");
};

TEST_F(PollerCycle, AFullCyclePassesContextsInOrderAndTheNextOneWritesNothing) {
  // Written by hand with "global" before "acme".
  write_file(dir / "sync-targets.json",
             R"({"_veltrix_store_version": 1, "targets": {"by_context": {"global": [{"id": "g1", "path": )" +
                 veltrix::testing::json_text(shared.string()) +
                 R"(, "added_at": "x"}], "acme": [{"id": "a1", "path": )" +
                 veltrix::testing::json_text(project.string()) + R"(, "added_at": "x"}, {"id": "a2", "path": )" +
                 veltrix::testing::json_text(idle.string()) + R"(, "added_at": "x", "paused": true}]}}})");
  std::vector<std::string> order;
  testing::before_provider_passes = [&](std::string_view context) { order.emplace_back(context); };
  // The seams hold a plain pointer to this, so it has to live through every cycle of the test. The
  // cycles run inside `run_cycle` calls below, which ensures that.
  PassCounters counters;
  auto seams = std::make_shared<PollerSeams>();
  seams->counters = &counters;
  app().manage(seams);
  // Checked first because the later call to `refresh_watch_roots` is expected precisely when this
  // folder is newly created.
  ASSERT_FALSE(fs::exists(home / ".claude"));

  run_cycle(app());
  // The file names "global" first, so this order cannot come from the file.
  EXPECT_EQ(order, (std::vector<std::string>{"acme", "global"}));
  // One scan and one reading of the state per context, whatever its targets: the
  // planning's serves every target, the guard and the provider passes.
  EXPECT_EQ(counters.scans, 2u);
  // Two contexts give two loads, although three targets are served. A load per target would show
  // up here as a higher number.
  EXPECT_EQ(counters.state_loads, 2u);
  const Tree in_project = tree(project);
  for (const char* path : {".claude/commands/commit.md", ".claude/skills/review/docs/guide.md",
                           ".agents/skills/review/SKILL.md", ".codex/agents/planner.toml", "AGENTS.md", "CLAUDE.md",
                           "api/CLAUDE.md"}) {
    EXPECT_TRUE(in_project.contains(path)) << path;
  }
  EXPECT_EQ(in_project.at(".claude/commands/commit.md"), testing::front("commit"));
  for (const fs::path& root : {home, shared}) {
    EXPECT_EQ(read_file(root / ".claude/CLAUDE.md"), "# everyone\n") << root;
    EXPECT_TRUE(fs::exists(root / ".codex/agents/helper.toml")) << root;
  }
  // The paused target keeps just its README.
  EXPECT_EQ(tree(idle).size(), 1u);
  // One each for the project, the shared folder and the automatic home target; the paused target
  // reports none.
  EXPECT_EQ(count("initial_sync_completed"), 3u) << joined();
  EXPECT_EQ(kinds().back(), "cycle_completed");
  // The new ".claude" folders are watched from now on.
  EXPECT_EQ(lib::call_record(app()).calls(), std::vector<std::string>{"refresh_watch_roots"});

  const Tree project_before = tree(project);
  const Tree home_before = tree(home);
  // The sent events accumulate, so the second cycle is judged by those after this position.
  const std::size_t sent_before = sent().size();
  run_cycle(app());
  EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined(sent_before);
  EXPECT_EQ(tree(project), project_before);
  EXPECT_EQ(tree(home), home_before);
  // Two more for the second cycle, 2 + 2 = 4: looking costs the same whether or not anything has
  // to be written.
  EXPECT_EQ(counters.scans, 4u);
  EXPECT_EQ(counters.state_loads, 4u);
  // The list still has its single entry, so the second cycle asked for no further refresh.
  EXPECT_EQ(lib::call_record(app()).calls(), std::vector<std::string>{"refresh_watch_roots"});

  // A new runtime reports each target's first pass again.
  ASSERT_THAT(held().rebuild_for_clone(), veltrix::testing::Succeeds());
  // Events are counted from here, as the three reports of the first cycle are still in the list.
  const std::size_t rebuilt = sent().size();
  run_cycle(app());
  EXPECT_EQ(count("initial_sync_completed", rebuilt), 3u) << joined(rebuilt);
}

// With a home folder the same cycle would serve one more target. A single completed first pass and
// an absent home folder show that nothing took its place.
TEST_F(PollerCycle, WithoutAHomeFolderThereIsNoGlobalAutoTarget) {
  ASSERT_THAT(held().rebuild_for_clone(), veltrix::testing::Succeeds());
  held().home = std::nullopt;
  add("acme", project);
  run_cycle(app());
  EXPECT_TRUE(fs::exists(project / ".claude/commands/commit.md"));
  EXPECT_FALSE(fs::exists(home));
  EXPECT_EQ(count("initial_sync_completed"), 1u);
}

TEST_F(PollerCycle, PruningDropsAnUnconfiguredTargetsComparisonsAndWritesNothingWhenUnchanged) {
  const std::string kept = add("acme", project);
  const std::string removed = add("acme", idle);
  run_cycle(app());
  auto state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_TRUE(state);
  // The comparison must exist before the pruning, or its absence afterwards would prove nothing.
  ASSERT_TRUE(state->file_snapshot("acme", removed, std::nullopt, "commands/commit.md"));
  // Removes the target from the registry file alone, so its comparisons in the state file are left
  // behind for the pruning to find.
  ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
    std::erase_if(blob.by_context["acme"], [&](const PersistedTarget& t) { return t.id == removed; });
    return std::expected<void, std::string>();
  }));

  prune_unconfigured(app(), *runtime);
  state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->file_snapshot("acme", removed, std::nullopt, "commands/commit.md"));
  EXPECT_TRUE(state->file_snapshot("acme", kept, std::nullopt, "commands/commit.md"));
  // The automatic home target is not listed in the registry file, yet its comparisons must not be
  // taken for leftovers.
  EXPECT_TRUE(state->file_snapshot("global", "global-auto", std::nullopt, "agents/helper.md"));

  const auto written = fs::last_write_time(dir / "sync-state.json");
  // Without this pause a rewrite could get the same time stamp as the earlier one and go
  // unnoticed.
  std::this_thread::sleep_for(20ms);
  prune_unconfigured(app(), *runtime);
  EXPECT_EQ(fs::last_write_time(dir / "sync-state.json"), written);
}

// The status of every entry below `root`, git's own included: what a cycle that writes
// nothing leaves exactly as it was.
using Stamps = std::map<std::string, std::tuple<ino_t, off_t, std::int64_t, std::int64_t>>;
// The inode shows a file replaced by a rename, and the change time shows a write whose
// modification time was put back. The access time is left out because merely reading a file may
// move it.
Stamps stamps(const fs::path& root) {
  Stamps found;
  // Joins both parts into one number: 2 seconds and 5 nanoseconds become 2000000005. The seconds
  // are widened first, so the product is computed in 64 bits.
  const auto ns = [](const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // `lstat` describes a symbolic link itself and does not follow it, so a replaced link is
    // noticed as well.
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    found[entry.path().string()] = {status.st_ino, status.st_size, ns(status.st_mtim), ns(status.st_ctim)};
  }
  return found;
}

// Puts a `git` first on PATH that notes each of its runs, for as long as it lives.
class GitRuns {
 public:
  // Remembers the old PATH first, since the destructor has to restore it. The fallback covers an
  // environment without a PATH.
  GitRuns() : path_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin") {
    {
      // The inner block closes the stream before the script is used. Linux refuses to execute a
      // file that is still open for writing.
      std::ofstream out(bin_.path() / "git", std::ios::binary | std::ios::trunc);
      // The script appends its arguments as one line and then runs git by its absolute path.
      // Looking git up through PATH would find this script again and never end.
      out << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (bin_.path() / "runs").string() << "'\nexec /usr/bin/git \"$@\"\n";
    }
    fs::permissions(bin_.path() / "git", fs::perms::owner_all);
    ::setenv("PATH", (bin_.path().string() + ":" + path_).c_str(), 1);
  }
  // The body runs before the members are destroyed, so PATH no longer names the temporary folder
  // when that folder is deleted.
  ~GitRuns() { ::setenv("PATH", path_.c_str(), 1); }
  // No file means that git was not started even once, which reads as an empty text.
  std::string runs() const { return fs::exists(bin_.path() / "runs") ? read_file(bin_.path() / "runs") : ""; }

 private:
  veltrix::testing::TempDir bin_;
  std::string path_;
};

TEST_F(PollerCycle, ACycleOverSettledFilesOnlyLooks) {
  add("acme", project);
  run_cycle(app());
  ASSERT_TRUE(fs::exists(project / ".claude/commands/commit.md"));
  // The copies just written are racily clean, so the cycle after them reads them again;
  // once they are older than the timestamps' granularity a cycle only looks.
  std::this_thread::sleep_for(60ms);
  run_cycle(app());
  // Installed after the preparing cycles, so that the git runs they need are not counted.
  const GitRuns git;
  const Stamps before_project = stamps(project), before_profile = stamps(dir.path()), before_clone = stamps(clone);
  const std::size_t sent_before = sent().size();
  run_cycle(app());
  EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined(sent_before);
  // Unchanged files must be recognised from their status alone, without starting a single git
  // process.
  EXPECT_EQ(git.runs(), "");
  EXPECT_EQ(stamps(project), before_project);
  EXPECT_EQ(stamps(dir.path()), before_profile);  // the profile and the home
  EXPECT_EQ(stamps(clone), before_clone);
}

// A copy rewritten in place with its size kept, so only its times can tell: right after
// the write that placed it (within the same tick of the clock), and once settled with its
// modification time put back (only the change time moved). Native and provider copies.
TEST_F(PollerCycle, ACopyRewrittenWithinTheTickOfItsSnapshotIsStillRestored) {
  add("acme", project);
  struct Case {
    std::string_view name;
    bool settle_first;
  };
  for (const Case c : {Case{"right after its write", false}, Case{"settled, times put back", true}}) {
    SCOPED_TRACE(c.name);
    run_cycle(app());
    if (c.settle_first) {
      // Lets the copies grow older than the granularity of the clock. The next cycle can then
      // record them as settled, and the edit below meets a comparison that relies on times.
      std::this_thread::sleep_for(60ms);
      run_cycle(app());
    }
    for (const char* copy : {".claude/commands/commit.md", ".agents/skills/review/SKILL.md"}) {
      SCOPED_TRACE(copy);
      const fs::path path = project / copy;
      const std::string bytes = read_file(path);
      // Taken before the edit, as it holds the modification time that is put back later and the
      // inode and size that must not change.
      struct stat status {};
      ASSERT_EQ(::lstat(path.c_str(), &status), 0);
      std::string edited = bytes;
      // Replaces one byte with a different one of the same length: an 'x' becomes 'y', anything
      // else becomes 'x'. The edit can therefore never leave the bytes as they were.
      edited[edited.size() / 2] = edited[edited.size() / 2] == 'x' ? 'y' : 'x';
      {
        // Opening for both reading and writing keeps the file from being truncated and writes into
        // the same inode.
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(edited.data(), static_cast<std::streamsize>(edited.size()));
      }
      if (c.settle_first) {
        const timespec times[2] = {status.st_atim, status.st_mtim};
        // Puts the modification time back. The system moves the change time by itself and offers
        // no call to set it, so that is the trace left to find.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
      struct stat now {};
      ASSERT_EQ(::lstat(path.c_str(), &now), 0);
      // Checks the setup: a new inode or another size would give the edit away and the test would
      // no longer cover times alone.
      ASSERT_EQ(now.st_ino, status.st_ino);
      ASSERT_EQ(now.st_size, status.st_size);
      run_cycle(app());
      EXPECT_EQ(read_file(path), bytes);
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::polling
