// The activation of a data folder in a set-up application: the order of its steps,
// what each failing step leaves behind, the remount around it, and the background work
// it starts once. The services not built yet are the call record's stand-ins.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data/identity_records.hpp"
#include "app/data/selection.hpp"
#include "app/data_folder/switching.hpp"
#include "app/data_folder/two_clone_world.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/repository_context.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/runtime.hpp"
#include "app/outside_changes.hpp"
#include "app/test_app.hpp"
#include "app/watcher/notify.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"
#include "support/answer_texts.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Holds the write gate, as a running pull-request write does, until dropped.
class RunningWrite {
 public:
  // Throws when the gate is already taken, because a test going on without its own hold would
  // blame the wrong writer for the refusal it expects.
  explicit RunningWrite(const pr::WriteGateHandle& gate) : hold_(pr::try_hold_write(*gate)) {
    if (!hold_) throw std::logic_error("the write gate is free before the test");
  }

 private:
  // Owns the hold for the lifetime of the object; destroying it is what lets the next writer in.
  std::optional<pr::WriteHold> hold_;
};

// The handle is returned by value and the runtime's lock ends with this statement, so a caller can
// keep the gate without blocking an activation that needs the runtime.
pr::WriteGateHandle write_gate(lib::App& app) { return app.state<pr::ManagedPrRuntime>()->lock().value()->write_gate; }

// Waits until an exclusive request queues at the gate: from then on a read admission is
// refused.
bool exclusive_queued(lib::App& app) {
  // Probes up to 400 times, 25 ms apart, so it gives up after about 10 seconds. A lease that is
  // granted is a temporary of the condition and is dropped before the sleep, so the probe does not
  // itself keep the exclusive request waiting.
  for (int i = 0; i < 400; ++i) {
    if (!repository_access::read_lease(app)) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

class Activation : public ::testing::Test {
 protected:
  // Shared by the worlds of one test, which is why each world in a loop gets a name of its own.
  veltrix::testing::GitRepos repos;
};

// Each failing step of a journalled activation, and what it leaves behind: the steps
// before it stay in effect, the boot stays in recovery and the journal pending.
TEST_F(Activation, EveryFailingStepLeavesWhatItsRowSays) {
  const auto poison_pr = [](World& w) { testing::poison(*w.app().state<pr::ManagedPrRuntime>()); };
  // Declared outside the rows so that the hold taken by an arrange function outlives that call and
  // lasts through the activation.
  std::optional<RunningWrite> running_write;
  // A row breaks one thing in arrange, and failing_step then drives the expectations below: an
  // effect of step k is expected when failing_step is greater than k. Rows without still_poisoned
  // skip that last check.
  struct Case {
    std::string name;
    std::function<void(World&, Committed&)> arrange;
    int failing_step;  // 15: none
    std::string error;
    std::function<bool(World&)> still_poisoned = nullptr;
  };
  const Case cases[] = {
      {"pull-request runtime poisoned", [&](World& w, Committed&) { poison_pr(w); }, 3, "PR state unavailable",
       [](World& w) { return w.app().state<pr::ManagedPrRuntime>()->is_poisoned(); }},
      {"a pull-request write running",
       [&](World& w, Committed&) { running_write.emplace(write_gate(w.app())); },
       3, "A repository operation is running. Try changing the folder again when it finishes."},
      {"session poisoned",
       [](World& w, Committed&) {
         // The handle is copied out first: the session lock comes before the runtime's.
         const pr::SessionLockHandle session = w.app().state<pr::ManagedPrRuntime>()->lock().value()->session_lock;
         // Poisons the session alone: the runtime around it stays usable, so the activation gets
         // past the runtime's lock and fails on the session's own error text.
         testing::poison(*session);
       },
       3, "Session state unavailable",
       [](World& w) { return w.app().state<pr::ManagedPrRuntime>()->lock().value()->session_lock->is_poisoned(); }},
      {"catalog cannot be withdrawn",
       [](World& w, Committed&) {
         // Puts a non-empty directory where the catalog file was. A plain remove refuses such a
         // directory, so the withdrawal fails even for a user with full rights, which a permission
         // change would not ensure.
         fs::remove(w.catalog());
         write_file(w.catalog() / "kept", "x");
       },
       6,
       "Could not withdraw the previous Corvane catalog"},
      {"sync runtime poisoned", [](World& w, Committed&) { testing::poison(*w.app().state<sync::ManagedSyncRuntime>()); },
       6, "Sync configuration is unavailable",
       [](World& w) { return w.app().state<sync::ManagedSyncRuntime>()->is_poisoned(); }},
      {"generation exhausted",
       [](World& w, Committed&) {
         // At the largest 64-bit value one more increment would wrap to 0 and make the new
         // generation look older than the rest. The step has to refuse instead and leave the value
         // as it is.
         w.app().state<sync::ManagedSyncRuntime>()->lock().value()->config_generation =
             std::numeric_limits<std::uint64_t>::max();
       },
       7, "Sync configuration generation is exhausted"},
      {"workspace poisoned", [](World& w, Committed&) { testing::poison(*w.app().state<commands::ManagedWorkspace>()); },
       8, "workspace lock poisoned",
       [](World& w) { return w.app().state<commands::ManagedWorkspace>()->is_poisoned(); }},
      {"watcher slot poisoned",
       [](World& w, Committed&) { testing::poison(*w.app().state<watcher::notify::WatcherSlot>()); }, 10,
       "watcher slot lock poisoned",
       [](World& w) { return w.app().state<watcher::notify::WatcherSlot>()->is_poisoned(); }},
      {"watcher cannot start",
       [](World& w, Committed&) {
         lib::call_record(w.app()).fail_with("start_notify_watcher", "inotify watch limit reached");
       },
       10, "spawn watcher: inotify watch limit reached"},
      {"destination re-cloned once watched",
       [](World& w, Committed&) {
         // Swaps .git while the watcher is being started, so step 10 still passes and the identity
         // check after it meets a different directory at the same path.
         lib::call_record(w.app()).on_enter("start_notify_watcher", [&w] {
           fs::rename(w.other / ".git", w.dir / "moved-git");
           fs::create_directories(w.other / ".git");
         });
       },
       11, "The saved data clone was replaced"},
      {"catalog cannot be written",
       [](World& w, Committed&) { lib::call_record(w.app()).fail_with("write_workflow_types_json", "disk full"); }, 12,
       "disk full"},
      {"journal superseded",
       [](World&, Committed& change) { change.origin_url = "https://github.com/owner/moved.git"; }, 13,
       "The repository change was superseded"},
      {"none", [](World&, Committed&) {}, 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the row's index, giving row0, row1 and so on. It works because c
    // is a reference into the array; a copy would have an unrelated address.
    World w(repos, "row" + std::to_string(&c - cases));
    // The catalog has to exist beforehand, or its withdrawal at step 6 could not be told from a
    // file that was never there.
    write_file(w.catalog(), "{}");
    Committed change = w.confirmed_change();
    const fs::path old_clone = w.clone;
    c.arrange(w, change);
    // Read after arrange, since the exhausted row sets the generation itself and must be compared
    // with that value.
    const std::uint64_t generation = w.sync_generation();

    auto activated = w.activate(w.other, change);
    // Dropped before the first assertion that can leave the test, and before the next row's world
    // is activated. For the other rows it is empty and the reset does nothing.
    running_write.reset();
    const int n = c.failing_step;
    if (n == 15) {
      ASSERT_TRUE(activated) << activated.error();
    } else {
      ASSERT_FALSE(activated);
      EXPECT_EQ(activated.error(), c.error);
    }
    const std::vector<std::string> calls = w.calls();
    const auto called = [&](std::string_view name) { return std::ranges::find(calls, name) != calls.end(); };
    EXPECT_EQ(w.recovery(), n < 15);
    EXPECT_EQ(called("reset_for_data_folder_switch"), n > 3);
    // Both rows of step 6 still have something at this path: one could not remove it, the other
    // failed before removing it. For step 7 to step 12 it is gone, and from step 13 the rebuilt
    // one is there.
    EXPECT_EQ(fs::exists(w.catalog()), n <= 6 || n > 12);  // withdrawn, then rebuilt at step 12
    // The new generation is step 7's effect: the exhausted row (7) keeps the old number, while the
    // poisoned workspace (8) already sees it one higher.
    EXPECT_EQ(w.sync_generation(), n > 7 ? generation + 1 : generation);
    EXPECT_EQ(w.workspace_root(), n > 8 ? w.other : old_clone);
    if (n < 10) {
      EXPECT_EQ(w.watcher_root(), old_clone);
    } else if (n == 10) {
      // The two kinds of failure at step 10 differ: a poisoned slot still holds the old watcher,
      // whereas a watcher that cannot start leaves the slot empty, because the old one is already
      // gone by then.
      EXPECT_EQ(w.watcher_root(), c.name == "watcher slot poisoned" ? std::optional(old_clone) : std::nullopt);
    } else {
      EXPECT_EQ(w.watcher_root(), w.other);
      EXPECT_EQ(lib::call_record(w.app()).details("start_notify_watcher").back(), w.token());
    }
    // The mounted folder follows the workspace later. With a failure at step 11 the workspace and
    // the watcher are on the new folder while the mount still names the old one, which is why the
    // recovery flag must stay up.
    EXPECT_EQ(w.mounted(), n > 11 ? w.other : old_clone);
    EXPECT_EQ(called("write_workflow_types_json"), n > 11);
    EXPECT_EQ(w.journal_status(), n == 15 ? "active" : "pending");
    EXPECT_EQ(called("refresh_watch_roots"), n == 15);
    if (c.still_poisoned) {
      EXPECT_TRUE(c.still_poisoned(w));
    }
  }
}

TEST_F(Activation, ARemountRunsItsStepsInOrderAndStartsBackgroundWorkOnce) {
  World w(repos, "fresh", false);
  const std::string before = w.token();
  ASSERT_TRUE(selection::save_first_selection(w.selection_file(), w.clone));
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
  // The order matters as much as the set: the reset comes before anything new starts, the watcher
  // before the collection, and the four background starters only after the catalog is written.
  EXPECT_EQ(w.calls(), (std::vector<std::string>{
                           "reset_for_data_folder_switch", "start_notify_watcher", "collect_workflow_types",
                           "write_workflow_types_json", "start_sync_poller", "start_pr_polling",
                           "start_release_watcher", "start_target_requests_watcher", "refresh_watch_roots"}));
  EXPECT_FALSE(w.recovery());
  EXPECT_EQ(w.workspace_root(), w.clone);
  EXPECT_EQ(w.mounted(), w.clone);
  const std::string after = w.token();
  // The part of the token before the slash survives a remount; only what follows it may change.
  // The generation checked next goes to 1.
  EXPECT_EQ(after.substr(0, after.find('/')), before.substr(0, before.find('/')));
  EXPECT_EQ(repository_context::context(w.app())->generation(), 1u);
  // The watcher was started with the token that is current after the mount, so the activation must
  // settle the new token before starting it.
  EXPECT_EQ(lib::call_record(w.app()).details("start_notify_watcher"), std::vector<std::string>{after});

  // A second activation replaces the file watcher and starts nothing else again.
  const std::size_t first = w.calls().size();
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
  const std::vector<std::string> calls = w.calls();
  // Keeps only the calls added since the first remount. Of the nine steps five come again; the two
  // pollers, the release watcher and the target requests watcher are missing because they are
  // already running.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(first), calls.end()),
            (std::vector<std::string>{"reset_for_data_folder_switch", "start_notify_watcher", "collect_workflow_types",
                                      "write_workflow_types_json", "refresh_watch_roots"}));
  EXPECT_EQ(lib::call_record(w.app()).details("start_notify_watcher").back(), w.token());
  EXPECT_EQ(w.sync_generation(), 2u);
}

// The new watcher starts before the scan: an edit, an addition and a removal made once
// the scan has read, before or after the watcher takes its slot, are in the workspace the
// activation installs, as a fresh load of the folder reads it.
TEST_F(Activation, ChangesTheScanDidNotSeeAreInTheFirstWorkspace) {
  // The two texts differ in the title alone, so finding "Edited" in the workspace proves that the
  // later version was read.
  const std::string before = "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n";
  const std::string after = "---\nslug: p\ntitle: Edited\ndescription: D\n---\n\nBody\n";
  struct Case {
    std::string name;
    bool journalled;
    bool before_the_slot;  // else once the watcher took it
  };
  const Case cases[] = {
      {"a switch, before the slot", true, true},
      {"a switch, after the slot", true, false},
      {"a remount, before the slot", false, true},
      {"a remount, after the slot", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(repos, "gap" + std::to_string(&c - cases));
    const std::optional<Committed> change = c.journalled ? std::optional(w.confirmed_change()) : std::nullopt;
    // A journalled switch goes to the other folder, a remount stays on the saved clone; the edits
    // must land in whichever one is being activated.
    const fs::path root = c.journalled ? w.other : w.clone;
    write_file(root / "prompts" / "gone.md", before);
    // One change of each kind: p.md is rewritten, q.md is added and gone.md, written above so that
    // the scan can read it, is removed.
    const auto edit = [&] {
      write_file(root / "prompts" / "p.md", after);
      write_file(root / "prompts" / "q.md", before);
      fs::remove(root / "prompts" / "gone.md");
    };
    // The seam runs its hook after the load, with the watcher not yet in its slot. For the later
    // moment the collection of workflow types serves, as it is the next recorded step after the
    // watcher's start.
    if (c.before_the_slot) {
      auto seam = std::make_shared<ActivationSeam>();
      seam->after_load = edit;
      w.app().manage(std::move(seam));
    } else {
      lib::call_record(w.app()).on_enter("collect_workflow_types", edit);
    }
    auto activated = w.activate(root, change);
    ASSERT_TRUE(activated) << activated.error();
    ASSERT_EQ(w.watcher_root(), root);

    // The workspace stays locked during the comparison, so no other thread can change it halfway.
    // The lock is declared after the world and therefore released before it.
    auto held = w.app().state<commands::ManagedWorkspace>()->lock().value();
    veltrix_lib::testing::expect_outside_changes_seen(*held, root, after);
  }
}

TEST_F(Activation, WithTheIntegrationOffNoTargetRequestsWatcherStarts) {
  World w(repos, "off", false, R"({"corvane_integration": false})");
  ASSERT_TRUE(selection::save_first_selection(w.selection_file(), w.clone));
  // Planted so that the last check means something: with the integration off the old catalog is
  // still withdrawn, but nothing is collected and no new one is written.
  write_file(w.catalog(), "{}");
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
  EXPECT_EQ(w.calls(), (std::vector<std::string>{"reset_for_data_folder_switch", "start_notify_watcher",
                                                 "start_sync_poller", "start_pr_polling",
                                                 "start_release_watcher", "refresh_watch_roots"}));
  EXPECT_FALSE(fs::exists(w.catalog()));
}

// The refusals before anything is mounted: the boot-recovery flag decides which check
// a remount of a folder without a journal meets first.
TEST_F(Activation, ARemountMountsOnlyTheSavedClone) {
  struct Case {
    std::string name;
    bool flagged;
    std::function<void(World&)> arrange;
    bool other_folder;
    std::string error;
  };
  // The same wrong folder gives two different errors: without the flag the saved selection is said
  // to have changed, with it the saved selection has to be restored first. The checks of the clone
  // itself are exercised with the flag up.
  const Case cases[] = {
      {"another folder", false, [](World&) {}, true, "The saved selection changed before activation"},
      {"another folder while in recovery", true, [](World&) {}, true,
       "Restore the saved repository selection before activation"},
      {"the saved folder without .git in recovery", true, [](World& w) { fs::remove_all(w.clone / ".git"); }, false,
       "The saved data folder is not a valid clone"},
      {"the saved folder without contexts in recovery", true, [](World& w) { fs::remove_all(w.clone / "contexts"); },
       false, "The saved data folder is not a valid clone"},
      {"the saved folder re-cloned in recovery", true,
       [](World& w) {
         // The same repository copied back: new folders, a new identity.
         fs::rename(w.clone / ".git", w.dir / "moved-git");
         // The content is identical after the copy, so a check by remote or by commit would accept
         // it; only the identity of the directories gives the replacement away.
         fs::copy(w.dir / "moved-git", w.clone / ".git", fs::copy_options::recursive);
       },
       false, "The saved data clone was replaced"},
      {"nothing selected", false, [](World& w) { fs::remove(w.selection_file()); }, false, "No saved data clone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(repos, "refused" + std::to_string(&c - cases));
    // Raised by hand before the remount, so the later check that recovery equals flagged shows
    // both that a refusal does not raise it and that it does not clear it.
    if (c.flagged) w.app().state<boot::BootRecovery>()->set();
    c.arrange(w);
    const std::uint64_t generation = w.sync_generation();
    const std::string error = c.error;
    EXPECT_EQ(w.remount(c.other_folder ? w.other : w.clone), (ipc::Answer{false, json_text(error)}));
    // A refused remount leaves the mounted workspace usable: the flag only stays up.
    EXPECT_EQ(w.recovery(), c.flagged);
    EXPECT_EQ(w.workspace_root(), w.clone);
    EXPECT_EQ(w.watcher_root(), w.clone);
    EXPECT_EQ(w.sync_generation(), generation);
    // Not even the reset was recorded, so the refusal comes before the first step that touches
    // running services.
    EXPECT_TRUE(w.calls().empty());
    // The page keeps its token: its next request is answered, not refused as stale.
    EXPECT_EQ(repository_context::context(w.app())->generation(), 0u);
  }
}

TEST_F(Activation, WithoutAJournalTheLoadScaffoldsThroughTheSyncRuntime) {
  World scaffold(repos, "scaffold");
  fs::remove_all(scaffold.clone / "flows");
  // A regular file in place of the flows folder makes the scaffolding fail with the system's "Not
  // a directory". Only the end of the message is compared. The single recorded call shows that the
  // load failed before a watcher was started.
  write_file(scaffold.clone / "flows", "a file where a folder belongs");
  auto failed = scaffold.activate(scaffold.clone, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().ends_with(": Not a directory")) << failed.error();
  EXPECT_EQ(scaffold.calls(), std::vector<std::string>{"reset_for_data_folder_switch"});

  World poisoned(repos, "poisoned");
  testing::poison(*poisoned.app().state<sync::ManagedSyncRuntime>());
  failed = poisoned.activate(poisoned.clone, std::nullopt);
  ASSERT_FALSE(failed);
  // The same poisoned runtime answers "Sync configuration is unavailable" in a journalled
  // activation. The other text here shows that the load, which needs the runtime to scaffold,
  // meets the lock first.
  EXPECT_EQ(failed.error(), "Sync state unavailable");
  EXPECT_TRUE(poisoned.app().state<sync::ManagedSyncRuntime>()->is_poisoned());
}

TEST_F(Activation, ASuccessClearsAFlagAnEarlierFailureSet) {
  World w(repos, "again");
  {
    // The hold ends with this block, so the second remount differs from the first only in finding
    // the gate free.
    RunningWrite running(write_gate(w.app()));
    EXPECT_EQ(w.remount(w.clone),
              (ipc::Answer{false, json_text("A repository operation is running. Try changing the folder again when it "
                                            "finishes.")}));
    EXPECT_TRUE(w.recovery());
  }
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
  EXPECT_FALSE(w.recovery());
}

TEST_F(Activation, TheSessionAndTheWriteGuardsAreReleasedLast) {
  World w(repos, "last");
  auto runtime = w.app().state<pr::ManagedPrRuntime>();
  // Both handles are copied out up front, so the hook can test the gate and the session without
  // taking the runtime's lock in the middle of an activation.
  const pr::WriteGateHandle gate = runtime->lock().value()->write_gate;
  const auto session = runtime->lock().value()->session_lock;
  bool guards_held = false;
  bool session_held = false;
  std::future<void> session_taken;
  lib::call_record(w.app()).on_enter("refresh_watch_roots", [&] {
    // The session lock from a thread of its own: the activation's thread owns it.
    guards_held = !pr::try_hold_write(*gate).has_value();
    // The future is kept outside the hook on purpose. The destructor of a future from std::async
    // waits for its thread, and that thread waits for the session lock, so a local one would block
    // the activation that has to release it.
    session_taken = std::async(std::launch::async, [session] { (void)session->lock(); });
    // A timeout after 200 ms means that the other thread is still waiting, so the session is held
    // during the last recorded step.
    session_held = session_taken.wait_for(200ms) == std::future_status::timeout;
  });
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
  EXPECT_TRUE(guards_held);
  EXPECT_TRUE(session_held);
  EXPECT_EQ(session_taken.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(pr::try_hold_write(*gate).has_value());
  EXPECT_EQ(runtime->lock().value()->session_epoch, 1u);
}

// A remount admitted before another activation ran gives up once it holds the gate,
// changes nothing, and still wakes both pollers.
TEST_F(Activation, AStaleAdmissionChangesNothingButWakesThePollers) {
  World w(repos, "stale");
  // The signals already pending are taken below, so those found at the end can only have come
  // after this point.
  auto sync_wake = w.app().state<sync::ManagedSyncRuntime>()->lock().value()->poll_notify;
  auto pr_wake = w.app().state<pr::ManagedPrRuntime>()->lock().value()->poll_notify;
  (void)sync_wake->try_take();
  (void)pr_wake->try_take();
  const std::uint64_t generation = w.sync_generation();

  // A command still running holds a read lease: the remount is admitted, then waits.
  std::optional<repository_access::RepositoryLease> running(repository_access::read_lease(w.app()).value());
  // Taken before the context advances, so the remount is admitted with a token that is valid then
  // and outdated once it gets the gate.
  const ipc::Headers admitted = w.headers();
  auto answer = std::async(std::launch::async, [&] { return w.remount(w.clone, admitted); });
  ASSERT_TRUE(exclusive_queued(w.app()));
  // Stands for the other activation: it moves the generation from 0 to 1 while the remount waits.
  // The order is essential, since advancing before the remount is queued could have it refused at
  // admission instead.
  repository_context::context(w.app())->advance();
  running.reset();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answer.get(), (ipc::Answer{false, json_text("The repository context changed before activation")}));
  EXPECT_TRUE(w.calls().empty());
  EXPECT_FALSE(w.recovery());
  EXPECT_EQ(w.sync_generation(), generation);
  // Still 1, from the advance above: the remount that gave up did not add its own.
  EXPECT_EQ(repository_context::context(w.app())->generation(), 1u);
  EXPECT_TRUE(sync_wake->try_take());
  EXPECT_TRUE(pr_wake->try_take());
}

// A worker that dies on the way answers its own text and still frees the gate and
// wakes the pollers.
TEST_F(Activation, AWorkerThatThrowsFreesTheGateAndWakesThePollers) {
  World w(repos, "throws");
  auto sync_wake = w.app().state<sync::ManagedSyncRuntime>()->lock().value()->poll_notify;
  (void)sync_wake->try_take();
  // Throws after the watcher has started, so the activation is cut off halfway instead of failing
  // through its ordinary error path.
  lib::call_record(w.app()).on_enter("collect_workflow_types", [] { throw std::runtime_error("collector fault"); });
  // The caller gets a fixed text; the exception's own "collector fault" does not reach the page.
  EXPECT_EQ(w.remount(w.clone), (ipc::Answer{false, json_text("Repository activation worker failed")}));
  EXPECT_TRUE(w.recovery());
  EXPECT_TRUE(repository_access::read_lease(w.app()).has_value());
  EXPECT_TRUE(sync_wake->try_take());
}

// The gate around a remount: a command admitted first runs to its end, commands sent
// meanwhile are busy, and the pollers are woken only once the gate is free again.
TEST_F(Activation, TheGateAroundARemount) {
  World w(repos, "gate");
  const fs::path marks = w.dir / "marks";
  fs::create_directories(marks);
  // The fake git leaves one mark on entry and one after three seconds, which makes the command's
  // beginning and end visible as files and gives the remount time to queue in between.
  const fs::path bin = veltrix::testing::write_fake_git(
      w.dir / "bin", "touch '" + (marks / "started").string() + "'; sleep 3; touch '" + (marks / "ended").string() +
                         "'; echo https://github.com/owner/gate-clone.git");
  veltrix::testing::ScopedEnv path;
  // The fake comes first in the search path; the system folders stay behind it because the script
  // itself needs touch and sleep.
  path.set("PATH", bin.string() + ":/usr/bin:/bin");

  bool git_ended_first = false;
  lib::call_record(w.app()).on_enter("reset_for_data_folder_switch",
                                     [&] { git_ended_first = fs::exists(marks / "ended"); });
  std::atomic<bool> woken_with_gate_free{false};
  auto sync_wake = w.app().state<sync::ManagedSyncRuntime>()->lock().value()->poll_notify;
  auto pr_wake = w.app().state<pr::ManagedPrRuntime>()->lock().value()->poll_notify;
  (void)sync_wake->try_take();
  (void)pr_wake->try_take();
  // Waits for both wakes and then asks for the exclusive lease, which is granted only if nobody
  // holds the gate. Waking the pollers before releasing it could make this attempt fail.
  std::thread poller([&] {
    const bool woken = sync_wake->wait_for(30s) && pr_wake->wait_for(30s);
    woken_with_gate_free = woken && repository_access::try_exclusive_lease(w.app()).has_value();
  });

  const ipc::Headers headers = w.headers();
  auto validated = std::async(std::launch::async, [&] {
    return testing::call(w.app(), ipc::command_table(), "validate_data_folder",
                         R"({"path":)" + json_text(w.clone.string()) + "}", headers);
  });
  // Waits up to 200 times 50 ms, about 10 seconds, for git to start. Only then is it certain that
  // the validation was admitted before the remount is sent.
  for (int i = 0; i < 200 && !fs::exists(marks / "started"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(marks / "started"));
  auto remounted = std::async(std::launch::async, [&] { return w.remount(w.clone, headers); });
  ASSERT_TRUE(exclusive_queued(w.app()));
  EXPECT_EQ(testing::call(w.app(), ipc::command_table(), "list", "{}", headers),
            (ipc::Answer{false, R"({"kind":"repository_access","reason":"busy"})"}));

  ASSERT_EQ(validated.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(validated.get().ok);
  ASSERT_EQ(remounted.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(remounted.get(), (ipc::Answer{true, "null"}));
  // The join comes before the flag is read, so the poller has stored its result by then.
  poller.join();
  EXPECT_TRUE(git_ended_first);
  EXPECT_TRUE(woken_with_gate_free);

  // The old token is stale now; the new one lists the clone's artifacts.
  EXPECT_EQ(testing::call(w.app(), ipc::command_table(), "list", "{}", headers),
            (ipc::Answer{false, R"({"kind":"repository_access","reason":"stale"})"}));
  // Asks for the headers again, since the remount replaced the token the earlier ones carry.
  auto listed = testing::call(w.app(), ipc::command_table(), "list", "{}", w.headers());
  EXPECT_TRUE(listed.ok);
  EXPECT_NE(listed.json.find(R"("slug":"p")"), std::string::npos) << listed.json;
}

}  // namespace
}  // namespace veltrix_lib::data_folder::switching
