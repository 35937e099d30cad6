// The conflict commit of the choke point over a seeded mirror: which transitions commit
// (and go out with the key's next revision) and which are dropped without a trace.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/log.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync::log {
namespace {

using veltrix::testing::Succeeds;

namespace kinds = ipc::dto::sync_events;
namespace dto = ipc::dto::sync;
using testing::skill;

// The runtime's config generation, which each event carries as the one it was captured under. An
// event with a lower number is dropped.
constexpr std::uint64_t kGeneration = 7;
constexpr std::uint64_t kSeeded = 3;  // the pending key's revision
const ConflictKey kKey{"ops", "skills/s/SKILL.md"};

// Builds a detection that matches the seeded generation and revision, so a case has to change only
// what it is about. Each target is listed twice, as a target with hash and text and as a
// participant with the hash alone.
dto::SyncConflictDto conflict(std::vector<std::string> targets, std::string hash = "h1", std::string text = "a",
                              std::string context = "ops") {
  dto::SyncConflictDto c{
      context, "skills/s/SKILL.md", skill(context, "s"), dto::ConflictDataSideDto{"hd", "d"}, {}, {}, kGeneration,
      kSeeded};
  for (const std::string& id : targets) {
    c.targets.push_back({id, std::nullopt, hash, text, dto::FileDivergenceDto::Conflict});
    c.participants.push_back({id, hash, dto::FileDivergenceDto::Conflict});
  }
  return c;
}

// The event starts with revision 0. The commit numbers it, and the tests read the number back from
// the log.
SyncEvent detected(dto::SyncConflictDto c) { return {kinds::ConflictDetected{std::move(c), 0}}; }

// `expected` is the revision the resolution believes the key has. It commits only if that is still
// the key's revision.
SyncEvent resolved(std::vector<std::string> targets, std::uint64_t expected = kSeeded,
                   std::string path = "skills/s/SKILL.md") {
  kinds::ConflictResolved r{"ops", std::move(path), skill("ops", "s"), {}, false, 0, expected, kGeneration};
  for (const std::string& id : targets) r.target_states.push_back({id, dto::SyncFileStateDto::Synced});
  return {std::move(r)};
}

// Works on its own copy of the event. It is meant for detections only, since std::get throws for
// any other kind.
template <class Edit>
SyncEvent edited(SyncEvent event, Edit edit) {
  edit(*std::get<kinds::ConflictDetected>(event.value).conflict);
  return event;
}

// A runtime whose key (ops, skills/s/SKILL.md) is pending at revision 3 with the
// detection of t1 and t2, and whose registry lists t1 and t2 under ops.
ManagedSyncRuntime& seeded(testing::SyncWorld& world,
                           std::optional<std::filesystem::path> home = std::filesystem::path("/home/u")) {
  ManagedSyncRuntime& runtime = world.manage_runtime(std::move(home));
  world.register_targets("ops", {"t1", "t2"});
  // Held until the function returns, so callers can lock the runtime again right after seeding.
  auto held = runtime.lock();
  (*held)->config_generation = kGeneration;
  // The mirror and its fingerprint come from the same event that `detected(conflict({"t1",
  // "t2"}))` builds. That is why the first case of the table counts as nothing new.
  const SyncEvent pending = detected(conflict({"t1", "t2"}));
  (*held)->clone.active_conflicts[kKey] =
      ActiveConflict{conflict_fingerprint(pending), *std::get<kinds::ConflictDetected>(pending.value).conflict};
  (*held)->clone.conflict_revisions[kKey] = kSeeded;
  (*held)->clone.conflicted_keys.insert(kKey);
  return runtime;
}

class ConflictCommit : public testing::SyncEventsTest {};

// A transition commits only if it changes the mirror, expects the key's current revision and names
// targets that are still registered. The commit raises the revision from 3 to 4, and a dropped
// transition leaves it at 3.
TEST_F(ConflictCommit, OnlyTransitionsThatChangeTheMirrorCommit) {
  struct Case {
    std::string name;
    SyncEvent event;
    std::optional<std::uint64_t> revision;  // none: dropped
    bool pending_after = true;
    std::vector<std::string> resolved_targets{};  // the committed resolution's targets
    // Runs on the seeded runtime just before the event is sent, to add a state that the event
    // alone can't express.
    std::function<void(SyncRuntime&)> prepare{};
  };
  // The text of a side is not part of what makes a detection new, but its hash is: `other text`
  // with h1 is dropped and h2 commits. A removed target is treated differently by kind. A
  // detection naming t9 is dropped whole, while a resolution loses t9 and commits with t2.
  const std::vector<Case> cases = {
      {"the same detection", detected(conflict({"t1", "t2"})), std::nullopt},
      {"only a side's text differs", detected(conflict({"t1", "t2"}, "h1", "other text")), std::nullopt},
      {"a changed hash", detected(conflict({"t1", "t2"}, "h2")), kSeeded + 1},
      {"a revision behind the key's",
       edited(detected(conflict({"t1", "t2"}, "h2")), [](auto& c) { c.expected_revision = kSeeded - 1; }),
       std::nullopt},
      {"captured before a target was removed",
       edited(detected(conflict({"t1", "t2"}, "h2")), [](auto& c) { c.target_config_revision = kGeneration - 1; }),
       std::nullopt},
      {"naming a removed target", detected(conflict({"t1", "t9"}, "h2")), std::nullopt},
      {"the global auto-target outside global", detected(conflict({"global-auto"}, "h2")), std::nullopt},
      {"in a context under teardown",
       detected(conflict({"t1", "t2"}, "h2")),
       std::nullopt,
       true,
       {},
       [](SyncRuntime& r) { r.clone.teardown_suppressed.insert("ops"); }},
      {"a withheld key",
       detected(conflict({"t1", "t2"}, "h2")),
       std::nullopt,
       true,
       {},
       [](SyncRuntime& r) { r.clone.withheld_conflicts[kKey] = {}; }},
      {"a resolution of the pending key", resolved({"t1", "t2"}), kSeeded + 1, false, {"t1", "t2"}},
      {"a resolution naming a removed target", resolved({"t9", "t2"}), kSeeded + 1, false, {"t2"}},
      {"a stale resolution", resolved({"t1"}, kSeeded - 1), std::nullopt},
      {"a resolution of a key not pending", resolved({"t1"}, 0, "agents/x.md"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SyncWorld fresh;  // a mirror of its own per case
    ManagedSyncRuntime& runtime = seeded(fresh);
    // The lock taken in this expression lasts until its end, so `prepare` runs while the runtime
    // is locked.
    if (c.prepare) c.prepare(**runtime.lock());
    // A dropped transition is no error, so the call succeeds in all of the cases.
    ASSERT_TRUE(log_and_emit(fresh.app(), c.event));
    const SyncRuntime& after = **runtime.lock();
    if (!c.revision) {
      // Dropped means no event, no log file, and the key still pending at its old revision.
      EXPECT_TRUE(fresh.sent().empty());
      EXPECT_FALSE(std::filesystem::exists(fresh.dir / "sync-log.json"));
      EXPECT_EQ(after.clone.conflict_revisions.at(kKey), kSeeded);
      EXPECT_TRUE(after.clone.active_conflicts.contains(kKey));
      continue;
    }
    ASSERT_EQ(fresh.sent().size(), 1u);
    const auto entries = read_sync_log_entries(fresh.dir / "sync-log.json");
    ASSERT_THAT(entries, Succeeds());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(after.clone.conflict_revisions.at(kKey), *c.revision);
    EXPECT_EQ(after.clone.active_conflicts.contains(kKey), c.pending_after);
    EXPECT_EQ(after.clone.conflicted_keys.contains(kKey), c.pending_after);
    // The revision is checked in the logged event as well, because it has to match the one in the
    // mirror.
    if (const auto* r = std::get_if<kinds::ConflictResolved>(&entries->front().event.value)) {
      EXPECT_EQ(r->revision, *c.revision);
      std::vector<std::string> ids;
      for (const auto& state : r->target_states) ids.push_back(state.target_id);
      EXPECT_EQ(ids, c.resolved_targets);
    } else {
      EXPECT_EQ(std::get<kinds::ConflictDetected>(entries->front().event.value).revision, *c.revision);
    }
  }
}

// The revision outlives the pending conflict. The resolution moves the key from 3 to 4, the
// detection that still expects 3 is dropped, and the one that expects 4 commits as 5. Starting
// again at 0 would let old detections back in.
TEST_F(ConflictCommit, AResolvedKeyKeepsItsRevisionForTheNextDetection) {
  ManagedSyncRuntime& runtime = seeded(*this);
  ASSERT_TRUE(log_and_emit(app(), resolved({"t1"})));
  ASSERT_TRUE(log_and_emit(app(), detected(conflict({"t1"}))));  // still expects 3: dropped
  ASSERT_TRUE(log_and_emit(app(), edited(detected(conflict({"t1"})), [](auto& c) { c.expected_revision = 4; })));
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ((*runtime.lock())->clone.conflict_revisions.at(kKey), 5u);
  EXPECT_TRUE((*runtime.lock())->clone.active_conflicts.contains(kKey));
}

TEST_F(ConflictCommit, TheGlobalAutoTargetTakesPartOnlyWhereItsFolderIsKnown) {
  for (bool home_known : {true, false}) {
    SCOPED_TRACE(home_known);
    testing::SyncWorld fresh;
    seeded(fresh, home_known ? std::optional<std::filesystem::path>("/home/u") : std::nullopt);
    // The seeding covers only the ops key, so this one has no revision yet and the detection has
    // to expect 0.
    auto global =
        edited(detected(conflict({"global-auto"}, "h1", "a", "global")), [](auto& c) { c.expected_revision = 0; });
    ASSERT_TRUE(log_and_emit(fresh.app(), global));
    EXPECT_EQ(fresh.sent().size(), home_known ? 1u : 0u);
  }
}

TEST_F(ConflictCommit, TheForcedTwinCommitsDespiteTeardown) {
  ManagedSyncRuntime& runtime = seeded(*this);
  (*runtime.lock())->clone.teardown_suppressed.insert("ops");
  // The lock is shared and its pointer is copied out, so the runtime lock is not held while the
  // commit lock is taken.
  const SharedLock commit_lock = (*runtime.lock())->conflict_commit_lock;
  auto held = commit_lock->lock();
  ASSERT_THAT(held, Succeeds());
  // The caller already holds the commit lock and passes the guard along. With false the teardown
  // still drops the detection, though the call succeeds. With true the same detection commits, as
  // revision 4, since the dropped attempt used none up.
  ASSERT_TRUE(log_and_emit_locked(app(), runtime, *held, detected(conflict({"t1", "t2"}, "h2")), false));
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(log_and_emit_locked(app(), runtime, *held, detected(conflict({"t1", "t2"}, "h2")), true));
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ((*runtime.lock())->clone.conflict_revisions.at(kKey), kSeeded + 1);
}

TEST_F(ConflictCommit, APoisonedCommitLockDropsTheTransitionAndSucceeds) {
  ManagedSyncRuntime& runtime = seeded(*this);
  veltrix_lib::testing::poison(*(*runtime.lock())->conflict_commit_lock);
  // The detection needs the poisoned lock and is dropped, while the pause event in the same batch
  // still goes out and the call reports success.
  EXPECT_TRUE(log_and_emit_all(app(), {detected(conflict({"t1", "t2"}, "h2")), {kinds::TargetPaused{"t1"}}}));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_NE(sent()[0].find("target_paused"), std::string::npos);
  EXPECT_EQ((*runtime.lock())->clone.conflict_revisions.at(kKey), kSeeded);
}

}  // namespace
}  // namespace veltrix_lib::sync::log
