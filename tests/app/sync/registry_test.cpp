// The target registry's bodies on real files: which change refreshes the watched
// roots, wakes the poller or raises the generation, the repository facts of a row,
// concurrent writers, removal that goes on past failures, and the conflicts a removal
// re-issues or resolves.
#include "app/sync/registry.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/call_record.hpp"
#include "app/repository/access.hpp"
#include "app/sync/log.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/test_app.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::target {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
namespace dto = ipc::dto::sync;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::sync::ManagedSyncRuntime;
using veltrix_lib::sync::testing::skill;

// Fixture that lays out a home and a data folder side by side under one temporary folder and hands
// out the arguments the registry's commands take. Tests call the commands directly, then check the
// returned value, the held runtime state or the JSON files on disk.
class TargetRegistry : public veltrix_lib::sync::testing::SyncEventsTest {
 protected:
  // The context folder is created before Workspace::load reads the data folder. The call to
  // value() throws when loading fails, so no test goes on without a workspace.
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(data() / "contexts" / "alpha");
    manage_runtime(home());
    app().manage(std::make_shared<ManagedWorkspace>(veltrix::workspace::Workspace::load(data()).value()));
  }

  fs::path home() const { return dir / "home"; }
  fs::path data() const { return dir / "data"; }
  fs::path targets_file() const { return dir / "sync-targets.json"; }
  fs::path state_file() const { return dir / "sync-state.json"; }
  // Can be called again with the same name: create_directories accepts a folder that exists, and
  // the same path comes back.
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / "folders" / name);
    return dir / "folders" / name;
  }

  // A fresh read guard for each call. try_read() is dereferenced unchecked, so nothing may hold
  // the gate exclusively meanwhile; the two-thread test also needs several readers to be let in at
  // once.
  repository_access::RepositoryGuard guard() { return {*gate_->try_read()}; }
  SyncRuntime runtime() { return {app().state<ManagedSyncRuntime>()}; }
  Workspace workspace() { return {app().state<ManagedWorkspace>()}; }
  // The lock is a temporary that is released when the return statement ends, so the reference is
  // used without it. Do not use it while another thread is working on the runtime.
  veltrix_lib::sync::SyncRuntime& held() { return **runtime()->lock(); }  // for reads between calls

  // Counts over the whole call record, which also holds the calls of earlier steps, so a test
  // compares the count before and after an action. Each matching call adds a bool worth 1.
  std::size_t refreshes() {
    std::size_t n = 0;
    for (const std::string& call : lib::call_record(app()).calls()) n += call == "refresh_watch_roots";
    return n;
  }

  // Registers a folder under alpha and returns the new id. The folder must not be a target yet:
  // for a duplicate the outcome holds the other alternative and std::get throws.
  std::string add(const fs::path& path) {
    auto added = add_target(guard(), app(), runtime(), workspace(), "alpha", path.string(), std::nullopt,
                            std::nullopt);
    EXPECT_TRUE(added) << added.error();
    return std::get<AddTargetOutcomeDto::Added>(added->value).target.id;
  }

  // One gate for the whole fixture, so guards taken on different threads come from the same gate.
  std::shared_ptr<repository_access::RepositoryGate> gate_ = std::make_shared<repository_access::RepositoryGate>();
};

// The cases form one sequence on one registry, not independent tests. The first one fills `id`,
// the middle ones act on that target, and the removal has to come last.
TEST_F(TargetRegistry, EachChangeRefreshesWakesAndCountsAsItsKindDoes) {
  const fs::path a = folder("a");
  // Seeds a suppressed teardown so that the check after the "add" case can show that adding a
  // target to the context lifts it.
  held().clone.teardown_suppressed.insert("alpha");
  std::string id;
  struct Case {
    std::string name;
    std::function<void()> run;
    bool refreshes;
    bool wakes;
    std::uint64_t generation;  // how much it grows
  };
  // The lambdas capture by reference, so they read `id` when they run. It is still empty while
  // this table is built.
  const std::vector<Case> cases{
      {"add", [&] { id = add(a); }, true, true, 1},
      {"duplicate",
       [&] {
         // Adding a registered folder again is a success with its own outcome, not an error, and
         // it must leave the watched roots, the poller and the generation alone.
         auto again = add_target(guard(), app(), runtime(), workspace(), "alpha", a.string(), std::nullopt,
                                 std::nullopt);
         ASSERT_THAT(again, Succeeds());
         EXPECT_TRUE(std::holds_alternative<AddTargetOutcomeDto::Duplicate>(again->value));
       },
       false, false, 0},
      {"refusal",
       [&] {
         // The folder is as fresh as the ones alpha accepts; the context "global" differs. A
         // refused add must have no side effect.
         EXPECT_FALSE(add_target(guard(), app(), runtime(), workspace(), "global", folder("g").string(),
                                 std::nullopt, std::nullopt));
       },
       false, false, 0},
      {"add_target_inner",
       [&] {
         // The inner add stores the target and nothing more. Refreshing, waking and counting are
         // expected of add_target, so a caller of the inner function cannot rely on them.
         auto added = add_target_inner(app(), targets_file(), {}, home() / ".claude", "alpha", folder("b").string(),
                                       std::nullopt, veltrix_lib::sync::TargetSource::workflow_root, {"wt"});
         ASSERT_TRUE(added) << added.error();
         EXPECT_TRUE(std::holds_alternative<AddedTarget>(*added));
       },
       false, false, 0},
      {"reconfigure",
       [&] {
         // A new label with no new path already counts as a configuration change and raises the
         // generation by 1. Pausing and resuming, below, leave the generation as it is, and only
         // the resuming side wakes the poller.
         EXPECT_TRUE(reconfigure_target(guard(), app(), runtime(), workspace(), id, std::nullopt, "A"));
       },
       true, true, 1},
      {"pause", [&] { EXPECT_TRUE(pause_target(guard(), app(), runtime(), id)); }, true, false, 0},
      {"resume", [&] { EXPECT_TRUE(resume_target(guard(), app(), runtime(), workspace(), id)); }, true, true, 0},
      {"pause_all", [&] { EXPECT_TRUE(pause_all(guard(), app(), runtime())); }, false, false, 0},
      {"resume_all", [&] { EXPECT_TRUE(resume_all(guard(), app(), runtime())); }, false, true, 0},
      {"record_target_auto_added",
       [&] {
         // The target is looked up within the given context: the same id is found under alpha and
         // unknown under beta.
         EXPECT_TRUE(record_target_auto_added(guard(), app(), runtime(), id, "alpha"));
         EXPECT_EQ(record_target_auto_added(guard(), app(), runtime(), id, "beta"),
                   std::unexpected("unknown target id `" + id + "`"));
       },
       false, false, 0},
      {"remove", [&] { EXPECT_TRUE(remove_target(guard(), app(), runtime(), workspace(), id, std::nullopt)); },
       true, false, 1},
  };
  const auto& wake = held().poll_notify;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drains a wake left by the previous case. Without this the wake of "add" would be counted for
    // "duplicate", which must not wake.
    wake->try_take();
    // Both counters run on through all cases, so their values are taken just before the action and
    // only the growth is compared.
    const std::size_t refreshed = refreshes();
    const std::uint64_t generation = held().config_generation;
    c.run();
    EXPECT_EQ(refreshes() - refreshed, c.refreshes ? 1u : 0u);
    EXPECT_EQ(wake->try_take(), c.wakes);
    EXPECT_EQ(held().config_generation - generation, c.generation);
    if (c.name == "add") {
      EXPECT_FALSE(held().clone.teardown_suppressed.contains("alpha"));
    }
  }
}

TEST_F(TargetRegistry, ARowCarriesTheRepositoryFactsThePassesRecorded) {
  // The facts are stored under the target's id, so the target has to exist before they can be
  // planted.
  const std::string id = add(folder("a"));
  // Every provider's paths in one list, each once.
  held().clone.repository_status[id] = {
      "git failed", {{"claude", {".claude/b.md", ".claude/a.md"}}, {"codex", {".claude/a.md"}}}, {{"claude", {"x/y"}}}};
  // No target was added under "global", yet its list has one row, and that row takes its facts
  // from the fixed key "global-auto".
  held().clone.repository_status["global-auto"] = {std::nullopt, {{"claude", {"CLAUDE.md"}}}, {}};
  auto global = list_targets(guard(), app(), runtime(), "global");
  ASSERT_TRUE(global) << global.error();
  ASSERT_EQ(global->size(), 1u);
  EXPECT_EQ((*global)[0].repository_published, std::vector<std::string>{"CLAUDE.md"});
  auto rows = list_targets(guard(), app(), runtime(), "alpha");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].repository_error, "git failed");
  // Three paths were recorded, .claude/a.md under two providers. The row shows two, in sorted
  // order and not in the order b, a in which claude's were recorded.
  EXPECT_EQ((*rows)[0].repository_published, (std::vector<std::string>{".claude/a.md", ".claude/b.md"}));
  EXPECT_EQ((*rows)[0].repository_leftovers, std::vector<std::string>{"x/y"});
  // Poisoning comes last because listing can only fail afterwards. The whole call returns the
  // error, not rows that lack their repository facts.
  veltrix_lib::testing::poison(*runtime());
  EXPECT_EQ(list_targets(guard(), app(), runtime(), "alpha"),
            std::unexpected(std::string(veltrix_lib::sync::kSyncRuntimePoisoned)));
}

TEST_F(TargetRegistry, AHandEditedLabelThatBreaksTheRuleIsNotShownButNamedWithItsReason) {
  const fs::path a = folder("a");
  const std::string id = add(a);
  // Three labels that break the rule, by a line break, an escape character and sheer length, then
  // a sound one. Each round overwrites the label of the same target, so the last round also shows
  // that a row recovers once its label is sound.
  for (const std::string& label : {std::string("idea\r\nFORGED LOG LINE"), std::string("esc\x1b[31m"),
                                   std::string(100'000, 'l'), std::string("Work repo")}) {
    // Cut to 20 characters, or the label of 100,000 would fill the trace of any failure.
    SCOPED_TRACE(label.substr(0, 20));
    // Written through the storage layer, as a hand edit would leave it, and not through the
    // commands that take a label.
    ASSERT_TRUE(veltrix_lib::sync::storage::update_targets(
        targets_file(), [&](veltrix_lib::sync::SyncTargetsBlob& blob) -> std::expected<void, std::string> {
          blob.by_context.at("alpha").at(0).label = label;
          return {};
        }));
    // Taken after the edit and before any read, as the reference for the byte comparison at the
    // end of the round.
    const std::string stored = veltrix::testing::read_file(targets_file());
    const bool sound = label == "Work repo";
    auto rows = list_targets(guard(), app(), runtime(), "alpha");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    // The label and its fault exclude each other: a sound label is shown without a fault, a bad
    // one is left out and its reason given.
    EXPECT_EQ((*rows)[0].label, sound ? std::optional<std::string>(label) : std::nullopt);
    EXPECT_EQ((*rows)[0].label_fault.has_value(), !sound);
    if (!sound) {
      EXPECT_TRUE((*rows)[0].label_fault->starts_with("target label ")) << *(*rows)[0].label_fault;
    }
    // A second add of the folder names the target the same way.
    auto again = add_target(guard(), app(), runtime(), workspace(), "alpha", a.string(), std::nullopt, std::nullopt);
    ASSERT_TRUE(again) << again.error();
    const auto* duplicate = std::get_if<AddTargetOutcomeDto::Duplicate>(&again->value);
    ASSERT_NE(duplicate, nullptr);
    // With a bad label the duplicate is named by its folder path, so the rejected text does not
    // get out this way either.
    EXPECT_EQ(duplicate->display, sound ? label : a.string());
    // Reading repairs nothing: the file stays the user's.
    EXPECT_EQ(veltrix::testing::read_file(targets_file()), stored);
  }
}

TEST_F(TargetRegistry, MovingATargetForgetsWhereItsCopiesHungButRespellingItDoesNot) {
  const fs::path a = folder("a");
  const std::string id = add(a);
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  // The snapshot is stored with a parent that is set. Whether that parent survives is what tells a
  // move from a respelling below.
  state.put_file_snapshot("alpha", id, std::nullopt, "skills/s/SKILL.md",
                          {"t", "", "hd", "t", "ht", veltrix::sync::CopyParent{{}, std::nullopt}});
  ASSERT_TRUE(veltrix_lib::sync::storage::commit_sync_state(state_file(), state));
  // Loads the state file anew on each call, since reconfigure_target changes the file and not the
  // `state` object here. The snapshot itself must still exist, because the result is dereferenced.
  auto parent = [&] {
    auto loaded = veltrix_lib::sync::storage::load_sync_state(state_file());
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded->file_snapshot("alpha", id, std::nullopt, "skills/s/SKILL.md")->parent.has_value();
  };
  // The path `a/.` is spelled differently but names the same folder, so the parent stays and
  // nothing is recorded as dismissed.
  ASSERT_TRUE(reconfigure_target(guard(), app(), runtime(), workspace(), id, (a / ".").string(), std::nullopt));
  EXPECT_TRUE(parent());
  EXPECT_EQ(veltrix_lib::sync::storage::load_dismissed(targets_file()), veltrix_lib::sync::DismissedBlob{});
  // A real move to another folder. The snapshot stays but loses its parent, and one dismissed
  // entry appears under alpha.
  ASSERT_TRUE(reconfigure_target(guard(), app(), runtime(), workspace(), id, folder("b").string(), std::nullopt));
  EXPECT_FALSE(parent());
  EXPECT_EQ(veltrix_lib::sync::storage::load_dismissed(targets_file())->by_context.at("alpha").size(), 1u);
}

TEST_F(TargetRegistry, PausesAndRegistryChangesOnTwoThreadsAllReachTheFile) {
  // Registered before the thread starts, so the pauser has a valid id from its first round on.
  const std::string paused = add(folder("p"));
  constexpr int kRounds = 15;
  std::vector<std::string> kept;
  std::vector<std::string> removed;
  // After 15 rounds of pause and resume comes one more pause, so the target must end up paused
  // however the two threads interleave.
  std::thread pauser([&] {
    for (int n = 0; n < kRounds; ++n) {
      EXPECT_TRUE(pause_target(guard(), app(), runtime(), paused));
      EXPECT_TRUE(resume_target(guard(), app(), runtime(), workspace(), paused));
    }
    EXPECT_TRUE(pause_target(guard(), app(), runtime(), paused));
  });
  for (int n = 0; n < kRounds; ++n) {
    const std::string id = add(folder("f" + std::to_string(n)));
    // Even rounds remove what they just added. Of n = 0 to 14 that removes 8 targets and keeps 7,
    // so additions and removals both compete with the pauses.
    if (n % 2 == 0) {
      EXPECT_TRUE(remove_target(guard(), app(), runtime(), workspace(), id, std::nullopt));
      removed.push_back(id);
    } else {
      kept.push_back(id);
    }
  }
  // The file is read only after the pauser has ended; before that its last pause might not be
  // stored.
  pauser.join();
  auto targets = veltrix_lib::sync::storage::load_targets(targets_file());
  ASSERT_TRUE(targets) << targets.error();
  std::vector<std::string> ids;
  bool last_pause = false;
  for (const auto& target : targets->by_context.at("alpha")) {
    if (target.id == paused) {
      last_pause = target.paused;
    } else {
      ids.push_back(target.id);
    }
  }
  // Compares order as well as content. If either thread wrote back a stale copy of the file, a
  // kept target would be absent, a removed one would return, or the last pause would be lost.
  EXPECT_EQ(ids, kept);
  EXPECT_TRUE(last_pause);
}

TEST_F(TargetRegistry, ATargetThatMayNotBeOneStaysPausedOnResume) {
  // Stored before the placement checks, or by hand.
  struct Case {
    fs::path path;
    std::string_view refusal;
  };
  // One case for each refusal: a folder inside the data folder, a folder that holds the data
  // folder, and a system folder.
  for (const auto& [path, refusal] : {Case{data() / "contexts", kDataFolderTarget},
                                      Case{dir.path(), kHoldsDataFolderTarget},
                                      Case{"/proc/self/cwd", kSystemFolderTarget}}) {
    SCOPED_TRACE(path.string());
    veltrix_lib::sync::PersistedTarget stored;
    // The stored rows pile up under alpha from case to case. The path's length gives each its own
    // id as long as the lengths differ.
    stored.id = "stored-" + std::to_string(path.native().size());
    stored.path = path.string();
    stored.added_at = "2026-01-01T00:00:00Z";
    stored.paused = true;
    // Stored directly, because the rows stand for ones that never went through the placement
    // checks. operator[] creates the context's list in the first case.
    ASSERT_TRUE(veltrix_lib::sync::storage::update_targets(
        targets_file(), [&](veltrix_lib::sync::SyncTargetsBlob& blob) -> std::expected<void, std::string> {
          blob.by_context["alpha"].push_back(stored);
          return {};
        }));
    const std::string id = stored.id;
    EXPECT_EQ(resume_target(guard(), app(), runtime(), workspace(), id), std::unexpected(std::string(refusal)));
    auto targets = veltrix_lib::sync::storage::load_targets(targets_file());
    ASSERT_TRUE(targets) << targets.error();
    // Read back from the file: the refusal must come before the paused flag is cleared there.
    EXPECT_TRUE(find_target(*targets, id)->target.paused);
  }
}

// Needs no application or registry, since check_target_path works from the path and the given
// clones alone.
TEST(TargetPaths, SystemFoldersAndLinksToThemAreNoTargets) {
  veltrix::testing::TempDir dir;
  fs::create_directories(dir.path() / "plain");
  // /proc/self/cwd is itself a link to the working directory, usually an ordinary folder. Looking
  // only at where a path finally ends would miss it, so the check has to notice the system folder
  // on the way.
  fs::create_symlink("/proc/self/cwd", dir.path() / "to-cwd");
  // A relative link, resolved from the folder it lies in: plain/again leads to to-cwd, which leads
  // into /proc. The check must follow more than one link.
  fs::create_symlink("../to-cwd", dir.path() / "plain" / "again");
  fs::create_symlink(dir.path() / "plain", dir.path() / "to-plain");
  for (const fs::path& path : {fs::path("/proc/self/cwd"), fs::path("/proc"), fs::path("/sys/kernel"),
                              fs::path("/dev/shm"), dir.path() / "to-cwd", dir.path() / "plain" / "again",
                              fs::path("/proc/../proc/self/cwd")}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(check_target_path(path.string(), {}), std::unexpected(std::string(kSystemFolderTarget)));
  }
  EXPECT_TRUE(check_target_path((dir.path() / "plain").string(), {}));
  // A link is no reason for refusal in itself; this one leads to an ordinary folder and passes.
  EXPECT_TRUE(check_target_path((dir.path() / "to-plain").string(), {}));
  // Each clone given is kept apart from, the mounted one and one an argument names.
  EXPECT_EQ(check_target_path((dir.path() / "plain").string(), {fs::path{}, dir.path()}),
            std::unexpected(std::string(kDataFolderTarget)));
}

class TargetRemoval : public TargetRegistry {
 protected:
  // The hook is a global and the tests give it lambdas that refer to their own locals. Left set,
  // it would run in a later test with references to variables that are gone.
  void TearDown() override { testing::on_removal_step = nullptr; }
  // Runs the work with logging sent to a file under the test's folder and returns that file's
  // text. The log is shut down before reading so that it is complete.
  std::string warnings_of(const std::function<void()>& work) {
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    work();
    veltrix::platform::shutdown_log();
    return read_file(dir / "logs" / "veltrix.log");
  }
};

// Once the target is out of the targets file the removal has happened, so a later failure may only
// be logged. Each case injects its fault at a named step of the removal.
TEST_F(TargetRemoval, SucceedsWithAWarningWhenWhatFollowsTheUnlinkFails) {
  struct Case {
    std::string step;
    std::function<void()> fault;
    std::string warning;
  };
  // The poisoned runtime stays poisoned, so it comes last.
  for (const Case& c : {
           // An unfinished JSON document makes the clean-up of the sync state fail after the
           // targets file has been saved.
           Case{"targets saved", [&] { write_file(dir / "sync-pending-effects.json", "{"); },
                "remove_target: failed to prune sync state after unlink: "},
           Case{"unlinked", [&] { veltrix_lib::testing::poison(*runtime()); },
                "remove_target: runtime lock poisoned; conflicts of "},
       }) {
    SCOPED_TRACE(c.step);
    // Clears the broken file of the case before, so that each removal meets only its own fault.
    fs::remove(dir / "sync-pending-effects.json");
    const std::string id = add(folder(c.step));
    // The removal reports several steps; the fault is injected only at the one this case names.
    testing::on_removal_step = [&](std::string_view step) {
      if (step == c.step) c.fault();
    };
    std::expected<RemovedTarget, std::string> removed;
    const std::string log = warnings_of(
        [&] { removed = remove_target_inner(app(), *runtime(), targets_file(), state_file(), id, false); });
    testing::on_removal_step = nullptr;
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->context, "alpha");
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    // Equal to an empty blob: the context's entry is gone too, not left behind with an empty list.
    EXPECT_EQ(veltrix_lib::sync::storage::load_targets(targets_file()), veltrix_lib::sync::SyncTargetsBlob{});
  }
}

// Another writer can take a target away while the context's targets are being removed one after
// another. The hook plays that writer.
TEST_F(TargetRemoval, RemovingAContextsTargetsSkipsOneThatWentMeanwhile) {
  register_targets("ops", {"t1", "t2", "t3"});
  bool once = false;
  testing::on_removal_step = [&](std::string_view step) {
    // std::exchange returns the old value, so the first "targets saved" gets past this line and
    // each later one returns. Otherwise the edit would be repeated, and at() throws once the
    // context is gone.
    if (step != "targets saved" || std::exchange(once, true)) return;
    ASSERT_TRUE(veltrix_lib::sync::storage::update_targets(targets_file(), [](veltrix_lib::sync::SyncTargetsBlob& b) {
      std::erase_if(b.by_context.at("ops"), [](const auto& t) { return t.id == "t2"; });
      return std::expected<void, std::string>();
    }));
  };
  EXPECT_TRUE(remove_context_targets(app(), *runtime(), targets_file(), state_file(), "ops"));
  EXPECT_FALSE(veltrix_lib::sync::storage::load_targets(targets_file())->by_context.contains("ops"));
  // A context with no targets left is a success as well, so the call can be repeated.
  EXPECT_TRUE(remove_context_targets(app(), *runtime(), targets_file(), state_file(), "ops"));
}

// A conflict on (ops, skills/s/SKILL.md), pending at revision 3 under generation 7, of
// the participants given; t1 to t4 are registered under ops and t3 has a snapshot of
// the skill.
constexpr std::uint64_t kRevision = 3;
const veltrix_lib::sync::ConflictKey kKey{"ops", "skills/s/SKILL.md"};

// One side of the conflict. The hash is none for a target that has no copy to hash.
struct Party {
  std::string id;
  std::optional<std::string> hash;
  dto::FileDivergenceDto divergence;
};

// Removing t1 leaves a smaller set to judge again. It is still a conflict if a remaining target
// conflicts by itself, if two remaining hashes differ, or if an inbound change meets an outbound
// one; otherwise it is resolved.
TEST(RemovalConflicts, EachIsReissuedWithoutTheTargetOrResolved) {
  using D = dto::FileDivergenceDto;
  struct Case {
    std::string name;
    std::vector<Party> parties;  // t1 is removed
    std::optional<std::vector<std::string>> reissued;  // the remaining participants; none: resolved
    std::string states;  // the resolved target states, as the log writes them
  };
  // t4 has a snapshot of another skill only, so for this skill it counts as never synced.
  const std::string never = R"({"state":"never_synced","target_id":"t4"})";
  // In the first case only t2's h2 is left, a plain inbound change, so the conflict resolves with
  // t2 pending. In the fourth, t2 is inbound and t4 outbound, so both stay in conflict although
  // only one hash remains.
  const std::vector<Case> cases{
      {"two targets, the other changed",
       {{"t1", "h1", D::InboundOnly}, {"t2", "h2", D::InboundOnly}},
       std::nullopt,
       R"({"state":"pending","target_id":"t2"},{"state":"synced","target_id":"t3"},)" + never},
      {"two targets, the other conflicting", {{"t1", "h1", D::Conflict}, {"t2", "h2", D::Conflict}},
       std::vector<std::string>{"t2"}, ""},
      {"three hashes", {{"t1", "h1", D::InboundOnly}, {"t2", "h2", D::InboundOnly}, {"t3", "h3", D::InboundNew}},
       std::vector<std::string>{"t2", "t3"}, ""},
      {"data and two targets of one hash",
       {{"t1", "h1", D::InboundOnly}, {"t2", "h1", D::InboundOnly}, {"t4", std::nullopt, D::OutboundOnly}},
       std::vector<std::string>{"t2", "t4"}, ""},
      {"the other synced",
       {{"t1", "h1", D::InboundOnly}, {"t2", "h2", D::Synced}},
       std::nullopt,
       R"({"state":"synced","target_id":"t2"},{"state":"synced","target_id":"t3"},)" + never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so the revision starts at 3 again and the log holds only this
    // case's event.
    veltrix_lib::sync::testing::SyncWorld world;
    ManagedSyncRuntime& runtime = world.manage_runtime();
    world.register_targets("ops", {"t1", "t2", "t3", "t4"});
    veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
    // The path is a file beside SKILL.md in the same skill. That is enough for t3 to count as
    // synced, though it takes no part in most of the conflicts.
    state.put_file_snapshot("ops", "t3", std::nullopt, "skills/s/references/r.md", {"t", "", "h", "t", "h", {}});
    state.put_file_snapshot("ops", "t4", std::nullopt, "skills/other/SKILL.md", {"t", "", "h", "t", "h", {}});
    ASSERT_TRUE(veltrix_lib::sync::storage::commit_sync_state(world.dir / "sync-state.json", state));
    dto::SyncConflictDto conflict{"ops", "skills/s/SKILL.md", skill("ops", "s"), dto::ConflictDataSideDto{"hd", "d"},
                                  {}, {}, 7, kRevision};
    // Each party goes into both lists. An absent hash becomes an empty string among the targets
    // but stays absent among the participants.
    for (const Party& p : c.parties) {
      conflict.targets.push_back({p.id, std::nullopt, p.hash.value_or(""), "x", p.divergence});
      conflict.participants.push_back({p.id, p.hash, p.divergence});
    }
    {
      // The inner block releases the lock before the removal, which needs the runtime lock itself.
      auto held = runtime.lock();
      (*held)->config_generation = 7;
      // The active conflict, its revision and the conflicted key are planted together, with the
      // fingerprint taken from the event that would have announced the conflict.
      const kinds::SyncEvent pending{kinds::ConflictDetected{conflict, 0}};
      (*held)->clone.active_conflicts[kKey] = {veltrix_lib::sync::log::conflict_fingerprint(pending), conflict};
      (*held)->clone.conflict_revisions[kKey] = kRevision;
      (*held)->clone.conflicted_keys.insert(kKey);
    }

    ASSERT_TRUE(remove_target_inner(world.app(), runtime, world.dir / "sync-targets.json",
                                    world.dir / "sync-state.json", "t1", false));

    auto held = runtime.lock();
    // Here the inner function raises the generation itself, from 7 to 8, unlike add_target_inner.
    EXPECT_EQ((*held)->config_generation, 8u);
    // The revision goes from 3 to 4 whether the conflict is issued again or resolved, and the one
    // logged event carries the new number.
    EXPECT_EQ((*held)->clone.conflict_revisions[kKey], kRevision + 1);
    const std::vector<std::string> logged = world.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(R"("revision":4)"), std::string::npos) << logged[0];
    if (c.reissued) {
      ASSERT_TRUE((*held)->clone.active_conflicts.contains(kKey));
      std::vector<std::string> ids;
      for (const auto& p : (*held)->clone.active_conflicts.at(kKey).conflict.participants) ids.push_back(p.target_id);
      EXPECT_EQ(ids, *c.reissued);
      EXPECT_NE(logged[0].find(R"("kind":"conflict_detected")"), std::string::npos) << logged[0];
      // The removed target must appear nowhere in the event, neither among the targets nor among
      // the participants.
      EXPECT_EQ(logged[0].find(R"("target_id":"t1")"), std::string::npos) << logged[0];
    } else {
      EXPECT_FALSE((*held)->clone.active_conflicts.contains(kKey));
      EXPECT_NE(logged[0].find(R"("kind":"conflict_resolved")"), std::string::npos) << logged[0];
      // The closing brackets are part of the search, so the text fixes the full list of states and
      // its order, and a leftover entry for t1 would fail it.
      EXPECT_NE(logged[0].find(R"("target_states":[)" + c.states + "]"), std::string::npos) << logged[0];
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::commands::target
