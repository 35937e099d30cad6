// The pass lock holds with a fake pass over real state files: holds of four units, each
// committed to the state cache, the state written and the events carried to one batch
// at the durable point, the quiet and the failing ends, and the rewrite of what did not
// become durable.
#include "app/sync/pass_hold.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/apply.hpp"
#include "app/sync/log.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using testing::pushed;
using testing::skill;
using testing::SyncEvent;

// Each unit number gives its own path, so the number of files in the state equals the number of
// units written: unit 3 becomes "skills/s3/SKILL.md", matching the skill "s3" named in its event.
std::string path_of(int unit) { return "skills/s" + std::to_string(unit) + "/SKILL.md"; }

// A quiet end and a full run both leave `error` empty; only a refused open sets it. `holds` counts
// the opened holds, not the attempts.
struct PassResult {
  int holds = 0;
  std::optional<std::string> error;
};

// Writes `units` snapshots of target t1, each with its "pushed" event for codex, in
// holds; `between` runs after each release that leaves work.
PassResult fake_pass(lib::App& app, ManagedSyncRuntime& runtime, PassRun& run, int units,
                     const std::function<void()>& between = {}) {
  PassResult result;
  int done = 0;
  // Three ways out: the open fails, the open succeeds but yields no hold, or every unit is done.
  // The last is tested after the release and before `between`, so ten units at four per hold run
  // as 4 + 4 + 2 and `between` is called twice, not three times.
  while (true) {
    auto opened = open_pass_hold(app, runtime, run);
    if (!opened) {
      result.error = opened.error();
      return result;
    }
    if (!*opened) return result;
    ++result.holds;
    PassHold& hold = **opened;
    // Budget and progress move together, and each unit adds one snapshot and one event, so a
    // commit covers exactly the units whose events the same hold carries.
    for (; hold.budget > 0 && done < units; --hold.budget, ++done) {
      hold.state.contexts["alpha"].targets["t1"].files[path_of(done)] =
          veltrix::sync::FileSyncSnapshot{"2026-01-01T00:00:00Z", "", "d", "", "t", std::nullopt};
      hold.events.push_back(pushed("t1", skill("alpha", "s" + std::to_string(done)), "codex"));
    }
    // The commit needs the hold's state and events intact, so it comes before the release, which
    // is handed the hold by move. `hold` is not used after that; the next round opens a new one.
    commit_pass_hold(app, hold, run);
    release_pass_hold(app, std::move(hold), run);
    if (done == units) return result;
    if (between) between();
  }
}

class PassHolds : public testing::SyncEventsTest {
 protected:
  // The write hook is a global that captures this fixture. The destructor has to clear it, or a
  // state write in a later test would call into a destroyed object.
  PassHolds() {
    runtime = &manage_runtime();
    storage::testing::after_state_write = [this] { ++commits; };
  }
  ~PassHolds() override { storage::testing::after_state_write = {}; }

  // The pass's durable point, which notes how many events had gone out when it ran.
  DurablePoint durable() {
    // The number of sent events is noted before the real durable point runs, so a value of 0 shows
    // that nothing went out ahead of it. The callable captures the fixture and must not outlive
    // it.
    return [this] {
      sent_at_durable_point = sent().size();
      ++durable_points;
      return state_durable_point(app(), *runtime, effects)();
    };
  }
  // Reads the file on disk and not the cache, so it shows what became durable. A state without the
  // context "alpha" counts as 0; a failed load is reported as a test failure and also gives 0.
  std::size_t files_in_state() {
    auto state = storage::load_sync_state(dir / "sync-state.json");
    EXPECT_TRUE(state) << state.error();
    if (!state || !state->contexts.contains("alpha")) return 0;
    return state->contexts.at("alpha").targets.at("t1").files.size();
  }
  std::vector<std::string> sent_kinds() {
    return testing::event_kinds(sent());
  }

  ManagedSyncRuntime* runtime = nullptr;
  apply::EffectContext effects;  // no copies written
  // Counts writes of the state file as the hook reports them, not calls of commit_pass_hold: it is
  // still 0 after three holds and becomes 1 in finish_pass.
  int commits = 0;
  int durable_points = 0;
  // Empty until the durable point runs, which keeps "never ran" apart from "ran with nothing
  // sent".
  std::optional<std::size_t> sent_at_durable_point;
};

TEST_F(PassHolds, TenUnitsTakeThreeHoldsAndGoOutInOneGroupAfterTheDurablePoint) {
  PassRun run;
  std::vector<std::size_t> seen_between;
  const PassResult result = fake_pass(app(), *runtime, run, 10, [&] {
    // The lock is free between holds and what the holds committed is loaded.
    auto state = SyncRuntime::load_state(app(), *runtime);
    ASSERT_TRUE(state) << state.error();
    // Runs after the first and the second hold, which have written 4 and 8 files by then. The last
    // hold finishes the work and gets no callback, hence two values and not three.
    seen_between.push_back(state->contexts.at("alpha").targets.at("t1").files.size());
  });
  EXPECT_EQ(result.holds, 3);
  EXPECT_EQ(result.error, std::nullopt);
  // The holds' commits stay in the cache, which later loads see.
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(seen_between, (std::vector<std::size_t>{4, 8}));
  EXPECT_TRUE(sent().empty());

  // Everything held back so far happens here in one go: one state write, then ten events to the
  // log and the listeners in unit order, after which the run carries none.
  ASSERT_TRUE(finish_pass(app(), run, durable()));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(durable_points, 1);
  EXPECT_EQ(sent_at_durable_point, 0u);
  ASSERT_EQ(sent().size(), 10u);
  const auto entries = log::read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 10u);
  for (int n = 0; n < 10; ++n)
    EXPECT_EQ((*entries)[n].event, pushed("t1", skill("alpha", "s" + std::to_string(n)), "codex"));
  EXPECT_EQ(files_in_state(), 10u);
  EXPECT_TRUE(run.events.empty());
}

TEST_F(PassHolds, TheProviderFlavourRecordsOutcomesAtEachRelease) {
  PassRun run;
  run.flavour = PassRun::Flavour::provider;
  std::vector<std::size_t> rows_between;
  // Six units split into 4 + 2, so this runs once and sees four rows, recorded before finish_pass.
  // The lock guard is a temporary that ends with the statement; kept longer, it would still hold
  // the lock when the next hold is opened.
  fake_pass(app(), *runtime, run, 6, [&] { rows_between.push_back((*runtime->lock())->clone.outcomes.rows().size()); });
  EXPECT_EQ(rows_between, (std::vector<std::size_t>{4}));
  EXPECT_FALSE(run.copy_failed);
  ASSERT_TRUE(finish_pass(app(), run, durable()));
  EXPECT_EQ(sent().size(), 6u);
  EXPECT_EQ((*runtime->lock())->clone.outcomes.rows().size(), 6u);
}

TEST_F(PassHolds, PauseAllBetweenHoldsEndsThePassQuietly) {
  PassRun run;
  // The second open sees the pause and returns no hold and no error. The four units of the first
  // hold are already committed, so finish_pass still has to write and send them.
  const PassResult result = fake_pass(app(), *runtime, run, 10, [&] { (*runtime->lock())->paused_all = true; });
  EXPECT_EQ(result.holds, 1);
  EXPECT_EQ(result.error, std::nullopt);
  ASSERT_TRUE(finish_pass(app(), run, durable()));
  EXPECT_EQ(sent().size(), 4u);
  EXPECT_EQ(files_in_state(), 4u);
}

TEST_F(PassHolds, AGenerationBumpBetweenHoldsStopsThePass) {
  PassRun run;
  // Unlike a pause, a changed generation makes the next open fail with a message. The first hold's
  // four units are kept all the same.
  const PassResult result = fake_pass(app(), *runtime, run, 10, [&] { (*runtime->lock())->bump_config_generation(); });
  EXPECT_EQ(result.holds, 1);
  EXPECT_EQ(result.error, "the sync targets changed during the pass");
  ASSERT_TRUE(finish_pass(app(), run, durable()));
  EXPECT_EQ(sent().size(), 4u);
  EXPECT_EQ(files_in_state(), 4u);
}

TEST_F(PassHolds, AnUnchangedStateWritesNothing) {
  PassRun run;
  auto opened = open_pass_hold(app(), *runtime, run);
  // Two layers are checked: the open did not fail, and it did yield a hold. Either alone would let
  // the dereferences below act on nothing.
  ASSERT_TRUE(opened && *opened);
  commit_pass_hold(app(), **opened, run);
  release_pass_hold(app(), std::move(**opened), run);
  EXPECT_EQ(commits, 0);
  EXPECT_FALSE(fs::exists(dir / "sync-state.json"));
  EXPECT_FALSE(run.commit_failed);
}

TEST_F(PassHolds, APoisonedRuntimeRefusesTheHold) {
  PassRun run;
  veltrix_lib::testing::poison(*runtime);
  auto opened = open_pass_hold(app(), *runtime, run);
  EXPECT_EQ(opened, std::unexpected(std::string("sync runtime lock poisoned")));
}

TEST_F(PassHolds, AFailedCommitReportsTheHoldsCopiesFailed) {
  PassRun run;
  auto opened = open_pass_hold(app(), *runtime, run);
  ASSERT_TRUE(opened && *opened);
  PassHold& hold = **opened;
  // A default snapshot is enough to make the state differ from what was loaded, so that there is
  // something to write at the durable point.
  hold.state.contexts["alpha"].targets["t1"].files[path_of(0)] = {};
  hold.events = {pushed("t1", skill("alpha", "s"), "codex"),
                 {kinds::GlobalTargetChurning{"CLAUDE.md", 4}},
                 {kinds::TargetPaused{"t1"}}};
  // A newer version's file appears under the pass: its durable point must not overwrite it.
  const std::string newer = R"({"_veltrix_store_version":1,"state":{"schema_version":7,"contexts":{}}})";
  veltrix::testing::write_file(dir / "sync-state.json", newer);
  // The commit only reaches the cache, so the newer file goes unnoticed and `commit_failed` stays
  // false until finish_pass tries to write.
  commit_pass_hold(app(), hold, run);
  EXPECT_FALSE(run.commit_failed);
  release_pass_hold(app(), std::move(hold), run);
  EXPECT_EQ(finish_pass(app(), run, durable()),
            std::unexpected(std::string("sync-state.json is newer than this binary; refusing to overwrite its data")));
  EXPECT_TRUE(run.commit_failed);
  EXPECT_EQ(veltrix::testing::read_file(dir / "sync-state.json"), newer);
  // Three events went in and two come out: the push is rewritten as a failure, the churning notice
  // is dropped, and the pause passes unchanged because it does not depend on the state being
  // recorded.
  EXPECT_EQ(sent_kinds(), (std::vector<std::string>{"push_failed", "target_paused"}));
  const auto entries = log::read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 2u);
  const auto& failed = std::get<kinds::PushFailed>((*entries)[0].event.value);
  EXPECT_EQ(failed.provider, "codex");
  EXPECT_TRUE(failed.transient);
  EXPECT_EQ(failed.error,
            "Could not record distribution: sync-state.json is newer than this binary; refusing to overwrite its data");
}

TEST_F(PassHolds, AFailedDurablePointReportsEveryCarriedEventFailed) {
  for (auto flavour : {PassRun::Flavour::claude_layout, PassRun::Flavour::provider}) {
    SCOPED_TRACE(static_cast<int>(flavour));
    // Each flavour gets its own world, so the log and the outcomes counted below hold nothing from
    // the other round.
    testing::SyncWorld world;
    ManagedSyncRuntime& own = world.manage_runtime();
    PassRun run;
    run.flavour = flavour;
    fake_pass(world.app(), own, run, 5);
    // Placed between the pushes at index 2, this event must vanish: six events are carried, but
    // five failures are logged.
    run.events.insert(run.events.begin() + 2, SyncEvent{kinds::GlobalTargetChurning{"CLAUDE.md", 4}});
    EXPECT_EQ(
        finish_pass(world.app(), run, [] { return std::expected<void, std::string>(std::unexpected("disk full")); }),
        std::unexpected(std::string("disk full")));
    EXPECT_TRUE(run.commit_failed);
    const auto entries = log::read_sync_log_entries(world.dir / "sync-log.json");
    ASSERT_THAT(entries, Succeeds());
    ASSERT_EQ(entries->size(), 5u);
    for (const auto& entry : *entries) {
      const auto* failed = std::get_if<kinds::PushFailed>(&entry.event.value);
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->error, "Could not record distribution: disk full");
      EXPECT_EQ(failed->provider, "codex");
    }
    EXPECT_EQ(world.sent().size(), 5u);
    std::vector<ipc::dto::sync::SyncStatusDto> statuses;
    (*own.lock())->clone.outcomes.for_context(repository_context::current_token(world.app()), std::nullopt, statuses);
    // In the provider flavour the releases had already recorded an outcome for each unit. The
    // failure has to replace those rows, leaving five that are Failed and not ten.
    ASSERT_EQ(statuses.size(), 5u);
    for (const auto& status : statuses) EXPECT_EQ(status.state, ipc::dto::sync::SyncFileStateDto::Failed);
  }
}

}  // namespace
}  // namespace veltrix_lib::sync
