// The one-target run and the save-time push on a real data clone mounted in an
// application, with a git project as the target and a recording event sink: the order
// of the events and when they leave, a failed state commit, a failing send, the gates,
// and the commands around them (the job that throws, the draft gate, the status rows).
#include "app/repository/access.hpp"
#include "app/sync/target_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/sync_run.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/selection.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/integration.hpp"
#include "app/run_task.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/context_passes.hpp"
#include "app/sync/pending_effects.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/quiet_cycle.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/target_runs.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "core/content_hash.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/sync_state.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/sync_state_text.hpp"

namespace veltrix_lib::sync::target_run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace selection = data_folder::selection;
using ::testing::HasSubstr;
using ::testing::Field;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::read_file;
using veltrix::testing::rewrite_in_place;
using veltrix::testing::Succeeds;
using veltrix::testing::SucceedsWith;
using veltrix::testing::write_file;
using Scope = veltrix::model::context_scope::Context;
using CommandResult = std::expected<std::monostate, std::string>;
using SyncNowResult = std::expected<veltrix_lib::ipc::dto::sync::SyncTargetReportDto, std::string>;

// A run whose copies failed answers its report with each failed copy and its reason.
MATCHER(ReportsFailedCopies, negation ? "reports no failed copy" : "reports its failed copies") {
  return arg.has_value() && !arg->failed.empty() &&
         std::ranges::none_of(arg->failed, [](const auto& failed) { return failed.reason.empty(); });
}

std::string front(std::string_view name, std::string_view extra = "") {
  return "---\nname: " + std::string(name) + "\ndescription: d\n" + std::string(extra) + "---\nBody\n";
}

class TargetRun : public veltrix_lib::sync::testing::SyncEventsTest {
 protected:
  void SetUp() override {
    mount();
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      for (const auto& [id, root] : {std::pair{"proj", project}, std::pair{"other", other}}) {
        PersistedTarget target;
        target.id = id;
        target.path = root.string();
        blob.by_context["acme"].push_back(std::move(target));
      }
      return std::expected<void, std::string>();
    }));
  }
  // The application's states on the clone and the profile folder.
  void mount() {
    app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
    app().manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
    app().manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{true, true, 0}));
    auto loaded = veltrix::workspace::Workspace::load(clone);
    ASSERT_TRUE(loaded);
    workspace = app().manage(std::make_shared<commands::ManagedWorkspace>(std::move(*loaded)));
    manage_runtime(home);
  }
  void TearDown() override {
    testing::before_run = {};
    testing::before_state_commit = {};
    target_writer::target_file::testing::on_step = {};
    target_runs::testing::waiting = {};
    sync::testing::before_provider_passes = {};
    sync::testing::after_targets_checked = {};
    sync::testing::between_holds = {};
    scan::testing::after_listing = {};
  }

  ManagedSyncRuntime& runtime() { return *app().state<ManagedSyncRuntime>(); }
  veltrix_lib::fs::self_writes::RecentSelfWrites& self_writes() {
    return *app().state<veltrix_lib::fs::self_writes::RecentSelfWrites>();
  }

  std::expected<RunReport, std::string> run(const std::string& id = "proj") {
    return sync_target_once(app(), runtime(), clone, "acme", id, id == "proj" ? project : other, self_writes(), {});
  }
  template <class Result>
  Result command(std::function<asio::awaitable<Result>()> body) {
    return veltrix_lib::testing::run_task<Result>(app().runtime(), std::move(body)).get();
  }
  repository_access::RepositoryGuard guard() { return {repository_access::read_lease(app()).value()}; }
  SyncNowResult sync_now(std::string id) {
    return command<SyncNowResult>([&, id] { return commands::sync::sync_target(guard(), app(), {workspace}, id); });
  }
  CommandResult push(ArtifactId artifact) {
    return command<CommandResult>([&, artifact] {
      return commands::sync::sync_push_artifact(guard(), app(), {workspace}, commands::artifact_id_to_dto(artifact));
    });
  }

  std::vector<std::string> kinds(std::size_t from = 0) {
    return sync::testing::event_kinds(sent(), from);
  }
  std::string joined() {
    std::string out;
    for (const std::string& event : sent()) out += event + "\n";
    return out;
  }

  veltrix::testing::GitRepos repos;
  fs::path clone = repos.published_clone({{"contexts/acme/skills/review/SKILL.md", front("review")},
                                          {"contexts/acme/skills/review/docs/guide.md", "# guide\n"},
                                          {"contexts/acme/commands/commit.md", front("commit")},
                                          {"contexts/acme/agents/planner.md", front("planner")},
                                          {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nB\n"}},
                                         "data");
  fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  fs::path other = repos.published_clone({{"README.md", "readme\n"}}, "other");
  fs::path home = dir / "home";
  std::shared_ptr<commands::ManagedWorkspace> workspace;
};

const ArtifactId kSkill{ArtifactId::Skill{Scope::named("acme"), "review"}};

// The layout of a sent copy event: its provider, or the native layout's "claude".
std::string copy_layout(const std::string& event) {
  for (const char* provider : {"codex", "antigravity"}) {
    if (event.find(std::string(R"("provider":")") + provider + "\"") != std::string::npos) return provider;
  }
  return "claude";
}


TEST_F(TargetRun, EventsLeaveInOrderOnceTheLockIsReleasedWithCycleCompletedLastBeforeTheFirstSyncsNote) {
  std::atomic<int> sent_while_held = 0;
  on_send = [&](std::size_t) -> std::expected<void, std::string> {
    // Another thread must get the runtime's lock while the event is sent.
    auto got = std::make_shared<std::promise<void>>();
    std::thread([got, &runtime = runtime()] {
      (void)runtime.lock();
      got->set_value();
    }).detach();
    if (got->get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) ++sent_while_held;
    return {};
  };
  EXPECT_THAT(run(), SucceedsWith(Field(&RunReport::end, RunEnd::completed)));
  EXPECT_EQ(sent_while_held, 0);
  std::vector<std::string> all = kinds();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2], "cycle_completed");
  EXPECT_EQ(all.back(), "initial_sync_completed");
  EXPECT_EQ(std::ranges::count(all, "cycle_completed"), 1);
  EXPECT_EQ(std::ranges::count(all, "push_failed"), 0) << joined();
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/skills/review/docs/guide.md"));
  // The log holds the same events in the order they were sent, all but the close.
  std::erase(all, "cycle_completed");
  const std::vector<std::string> logged_now = logged();
  ASSERT_EQ(logged_now.size(), all.size());
  for (std::size_t i = 0; i < logged_now.size(); ++i) EXPECT_NE(logged_now[i].find(all[i]), std::string::npos) << i;
}

// A target's run holds the lock through its whole native layout anyway: its provider
// passes write a dozen copies each without letting the lock go between them, and every
// copy is recorded.
TEST_F(TargetRun, ATargetsProviderPassesWriteADozenCopiesInOneHoldEach) {
  for (int n = 0; n < 12; ++n) {
    const std::string name = "a" + std::to_string(n);
    write_file(clone / "contexts/acme/agents" / (name + ".md"), front(name));
  }
  int released = 0;
  sync::testing::between_holds = [&] { ++released; };
  auto ran = run();
  sync::testing::between_holds = {};
  ASSERT_THAT(ran, Succeeds());
  EXPECT_EQ(released, 0);
  EXPECT_EQ(std::ranges::count(kinds(), "push_failed"), 0) << joined();
  auto state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_THAT(state, Succeeds());
  const auto& records = state->contexts.at("acme").targets.at("proj");
  for (int n = 0; n < 12; ++n) {
    const std::string name = "a" + std::to_string(n);
    EXPECT_TRUE(fs::is_regular_file(project / ".codex/agents" / (name + ".toml"))) << name;
    EXPECT_TRUE(fs::is_regular_file(project / ".agents/agents" / (name + ".md"))) << name;
    EXPECT_TRUE(records.provider_files.at("codex").contains("agents/" + name + ".md")) << name;
    EXPECT_TRUE(records.provider_files.at("antigravity").contains("agents/" + name + ".md")) << name;
  }
}

TEST_F(TargetRun, AFailedCommitReportsTheCopiesAndTheNextRunOnlyRecordsThem) {
  const fs::path state_file = dir / "sync-state.json";
  testing::before_state_commit = [&] {
    if (fs::exists(state_file)) fs::rename(state_file, dir / "kept-state.json");
    fs::create_directory(state_file);
  };
  EXPECT_THAT(run(), ReportsFailedCopies());
  const std::string events = joined();
  EXPECT_NE(events.find("Could not record distribution: "), std::string::npos) << events;
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/commands/commit.md"));

  testing::before_state_commit = {};
  fs::remove(state_file);
  if (fs::exists(dir / "kept-state.json")) fs::rename(dir / "kept-state.json", state_file);
  const std::size_t before = sent().size();
  EXPECT_THAT(run(), SucceedsWith(Field(&RunReport::end, RunEnd::completed)));
  // The failed run noted no first sync; this one does.
  EXPECT_EQ(kinds(before), (std::vector<std::string>{"cycle_completed", "initial_sync_completed"})) << joined();
  auto state = storage::load_sync_state(state_file);
  ASSERT_THAT(state, Succeeds());
  for (const char* key : {"commands/commit.md", "agents/planner.md", "skills/review/SKILL.md"}) {
    EXPECT_NE(state->file_snapshot("acme", "proj", std::nullopt, key), nullptr) << key;
  }
}

TEST_F(TargetRun, AFailingSendStillLogsAndSendsTheRestUnderPauseAllOnlyTheNativeLayout) {
  (*runtime().lock())->paused_all = true;
  on_send = [](std::size_t n) -> std::expected<void, std::string> {
    if (n == 1) return std::unexpected(std::string("window closed"));
    return {};
  };
  EXPECT_THAT(run(), FailsWith(std::string("window closed")));
  const std::vector<std::string> all = kinds();
  ASSERT_GE(all.size(), 2u);
  // The copies are in place: the target's first sync is noted after the run's close.
  EXPECT_EQ(all[all.size() - 2], "cycle_completed");
  EXPECT_EQ(all.back(), "initial_sync_completed");
  EXPECT_EQ(logged().size() + 1, all.size());
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/agents/planner.md"));
  EXPECT_FALSE(fs::exists(project / ".codex"));
  EXPECT_FALSE(fs::exists(project / ".agents"));
}

// The run's layouts leave in one append of the log; a failed send of a provider pass's
// event fails nothing, one of the native layout's fails the run, and every event is
// logged either way.
TEST_F(TargetRun, AFailingSendFailsTheRunOnlyForTheNativeLayoutsEvents) {
  const auto first_native = [](const std::vector<std::string>& events, std::size_t from) {
    const std::vector<std::string> all_kinds = sync::testing::event_kinds(events, from);
    for (std::size_t i = 0; i < all_kinds.size(); ++i) {
      if (all_kinds[i] == "pushed" && copy_layout(events[from + i]) == "claude") return i;
    }
    return all_kinds.size();
  };
  std::size_t failing = 0;
  std::size_t start = 0;
  on_send = [&](std::size_t n) -> std::expected<void, std::string> {
    if (n == start + failing + 1) return std::unexpected(std::string("window closed"));
    return {};
  };
  EXPECT_THAT(run("proj"), Succeeds());  // the first send is the Codex pass's
  EXPECT_EQ(copy_layout(sent().front()), "codex") << joined();
  EXPECT_EQ(logged().size() + 1, sent().size());
  const std::size_t native_at = first_native(sent(), 0);
  ASSERT_GT(native_at, 0u);
  ASSERT_LT(native_at, sent().size());

  start = sent().size();
  failing = native_at;
  EXPECT_THAT(run("other"), FailsWith(std::string("window closed")));
  EXPECT_EQ(first_native(sent(), start), native_at) << joined();
  EXPECT_EQ(kinds().back(), "initial_sync_completed");
  EXPECT_EQ(logged().size() + 2, sent().size());
}

TEST_F(TargetRun, TheGatesEndARunBeforeItReadsAnything) {
  (*app().state<integration::ManagedFlags>()->lock())->ownership_notice_seen = false;
  EXPECT_THAT(run(), SucceedsWith(Field(&RunReport::end, RunEnd::before_notice)));
  EXPECT_TRUE(sent().empty());
  (*app().state<integration::ManagedFlags>()->lock())->ownership_notice_seen = true;

  (*runtime().lock())->clone.migration_unfinished = true;
  EXPECT_THAT(run(), FailsWith(std::string(kProfileNotMigrated)));
  (*runtime().lock())->clone.migration_unfinished = false;

  fs::remove_all(other);
  EXPECT_THAT(run("other"), FailsWith(std::string(kRootMissing)));
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(fs::exists(dir / "sync-state.json"));

  // The auto-target passes the root gate with no home folder yet.
  EXPECT_THAT(sync_target_once(app(), runtime(), clone, "global", "global-auto", home, self_writes(), {}),
              SucceedsWith(Field(&RunReport::end, RunEnd::completed)));
}

TEST_F(TargetRun, SyncNowReportsTheFirstSyncOnceAndAThrowingJobFailsTheCommand) {
  EXPECT_THAT(sync_now("proj"), Succeeds());
  EXPECT_THAT(sync_now("proj"), Succeeds());
  EXPECT_EQ(std::ranges::count(kinds(), "initial_sync_completed"), 1);
  EXPECT_TRUE((*runtime().lock())->poll_notify->try_take());
  EXPECT_THAT(sync_now("nope"), FailsWith(std::string("unknown target id `nope`")));

  testing::before_run = [] { throw std::runtime_error("disk on fire"); };
  EXPECT_THAT(sync_now("proj"), FailsWith(::testing::AllOf(HasSubstr("sync task failed: "), HasSubstr("disk on fire"))));
}

TEST_F(TargetRun, APushOfADraftOrDuringAMigrationWritesNothingAndADraftApprovesItsWithdrawal) {
  ASSERT_THAT(run(), Succeeds());
  (void)(*runtime().lock())->poll_notify->try_take();
  const std::size_t before = sent().size();
  EXPECT_THAT(push(ArtifactId{ArtifactId::Prompt{"p"}}), Succeeds());
  EXPECT_TRUE(apply::push_record(app())->calls().empty());  // a prompt reads nothing

  // An unfinished profile migration pushes nothing.
  (*runtime().lock())->clone.migration_unfinished = true;
  write_file(clone / "contexts/acme/agents/planner.md", front("planner") + "Edited\n");
  EXPECT_THAT(push(ArtifactId{ArtifactId::Agent{Scope::named("acme"), "planner"}}), Succeeds());
  EXPECT_EQ(read_file(project / ".claude/agents/planner.md"), front("planner"));
  (*runtime().lock())->clone.migration_unfinished = false;

  write_file(clone / "contexts/acme/skills/review/SKILL.md", front("review", "draft: true\n"));
  EXPECT_THAT(push(kSkill), Succeeds());
  {
    auto held = runtime().lock();
    ASSERT_EQ((*held)->clone.delete_approvals.size(), 1u);
    EXPECT_EQ((*held)->clone.delete_approvals[0].context, "acme");
    EXPECT_EQ((*held)->clone.delete_approvals[0].prefix, "skills/review/");
    EXPECT_TRUE((*held)->poll_notify->try_take());
  }
  EXPECT_EQ(read_file(project / ".claude/skills/review/SKILL.md"), front("review"));
  EXPECT_EQ(sent().size(), before);
}

TEST_F(TargetRun, APushWritesEveryActiveTargetAndTheStatusFollowsItsOutcomes) {
  ASSERT_THAT(run(), Succeeds());
  ASSERT_THAT(run("other"), Succeeds());
  write_file(clone / "contexts/acme/skills/review/SKILL.md", front("review") + "More\n");
  fs::remove(other / ".claude/skills/review/SKILL.md");
  fs::create_directories(other / ".claude/skills/review/SKILL.md");
  const std::size_t before = sent().size();
  EXPECT_THAT(push(kSkill), Succeeds());
  EXPECT_EQ(kinds(before), (std::vector<std::string>{"pushed", "push_failed"})) << joined();
  EXPECT_EQ(read_file(project / ".claude/skills/review/SKILL.md"), front("review") + "More\n");

  auto rows = commands::sync::sync_status(guard(), app(), {app().state<ManagedSyncRuntime>()}, std::string("acme"));
  ASSERT_THAT(rows, Succeeds());
  std::map<std::pair<std::string, std::string>, ipc::dto::sync::SyncFileStateDto> states;
  for (const auto& row : *rows) {
    states[{row.target_id, veltrix::model::debug_text(commands::artifact_id_from_dto(row.artifact_id))}] = row.state;
  }
  const std::string skill = veltrix::model::debug_text(kSkill);
  EXPECT_EQ(states.size(), 6u);  // a skill's files are one row per target
  EXPECT_EQ((states[{"proj", skill}]), ipc::dto::sync::SyncFileStateDto::Synced);
  EXPECT_EQ((states[{"other", skill}]), ipc::dto::sync::SyncFileStateDto::Failed);
  auto none = commands::sync::sync_status(guard(), app(), {app().state<ManagedSyncRuntime>()}, std::string("zzz"));
  EXPECT_THAT(none, SucceedsWith(::testing::IsEmpty()));
}

// A refused source is told apart per target: where a copy of it was deployed it keeps
// that copy, where none was it was never deployed, before and after a restart.
TEST_F(TargetRun, TheStatusTellsWhereARefusedSourceKeepsItsCopyAndWhereItWasNeverDeployed) {
  using State = ipc::dto::sync::SyncFileStateDto;
  ASSERT_THAT(run("proj"), Succeeds());
  write_file(clone / "contexts/acme/agents/planner.md", "---\nname: [\n---\n");
  ASSERT_THAT(run("proj"), Succeeds());
  ASSERT_THAT(run("other"), Succeeds());
  ASSERT_TRUE(fs::exists(project / ".claude/agents/planner.md"));
  ASSERT_FALSE(fs::exists(other / ".claude/agents/planner.md"));
  const std::string planner = veltrix::model::debug_text(ArtifactId{ArtifactId::Agent{Scope::named("acme"), "planner"}});
  // The planner's row of each target: its state and whether its copy is in place.
  const auto planner_rows = [&] {
    std::map<std::string, std::pair<State, bool>> out;
    auto rows = commands::sync::sync_status(guard(), app(), {app().state<ManagedSyncRuntime>()}, std::string("acme"));
    EXPECT_THAT(rows, Succeeds());
    for (const auto& row : rows.value_or(std::vector<ipc::dto::sync::SyncStatusDto>{})) {
      if (veltrix::model::debug_text(commands::artifact_id_from_dto(row.artifact_id)) != planner) continue;
      out[row.target_id] = {row.state, row.copy_in_place};
    }
    return out;
  };
  EXPECT_EQ(planner_rows(), (std::map<std::string, std::pair<State, bool>>{{"proj", {State::NotDeployable, true}},
                                                                          {"other", {State::NotDeployable, false}}}));
  restart();
  mount();
  // The outcomes are gone; the recorded copy still tells the first target apart.
  EXPECT_EQ(planner_rows(), (std::map<std::string, std::pair<State, bool>>{{"proj", {State::Synced, true}}}));
}

// The push's snapshot as the state holds it, or none.
std::optional<veltrix::sync::FileSyncSnapshot> skill_snapshot(const veltrix::sync::SyncState& state,
                                                              const std::string& target = "proj") {
  const auto* found = state.file_snapshot("acme", target, std::nullopt, "skills/review/SKILL.md");
  return found == nullptr ? std::nullopt : std::optional(*found);
}

TEST_F(TargetRun, APushLeavesTheStateFileToItsJournalAndACrashBeforeTheFoldKeepsItsSnapshot) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  ASSERT_THAT(run(), Succeeds());
  // A state written before the journal existed: the run's receipts folded into it first.
  ASSERT_THAT(storage::load_sync_state(state_file), Succeeds());
  fs::remove(journal);
  const std::string written = read_file(state_file);
  const std::string edited = front("review") + "Pushed\n";
  write_file(clone / "contexts/acme/skills/review/SKILL.md", edited);

  ASSERT_THAT(push(kSkill), Succeeds());
  EXPECT_EQ(read_file(project / ".claude/skills/review/SKILL.md"), edited);
  EXPECT_EQ(read_file(state_file), written);
  auto pending = storage::read_pending_effects(journal);
  ASSERT_THAT(pending, Succeeds());
  ASSERT_EQ(pending->size(), 2u);  // one receipt per target
  const auto receipt = std::ranges::find(*pending, std::string("proj"), &storage::Receipt::target_id);
  ASSERT_NE(receipt, pending->end());
  ASSERT_TRUE(receipt->after);
  EXPECT_EQ(receipt->after->target_hash, veltrix::file_hash_for_sync(edited));

  // The process sees its push at once; a reader after a crash folds the same snapshot
  // from the journal and empties it.
  auto cached = storage::load_sync_state_checked(app(), state_file);
  ASSERT_THAT(cached, Succeeds());
  EXPECT_EQ(skill_snapshot(*cached), receipt->after);
  auto recovered = storage::load_sync_state(state_file);
  ASSERT_THAT(recovered, Succeeds());
  EXPECT_EQ(skill_snapshot(*recovered), receipt->after);
  EXPECT_THAT(storage::read_pending_effects(journal), SucceedsWith(::testing::IsEmpty()));

  // The next run finds the native copy as recorded: it leaves it and keeps no backup
  // (the Codex copy follows now).
  const fs::path copy = project / ".claude/skills/review/SKILL.md";
  const auto written_at = fs::last_write_time(copy);
  ASSERT_THAT(run(), Succeeds());
  EXPECT_EQ(fs::last_write_time(copy), written_at);
  EXPECT_FALSE(fs::exists(project / ".claude/skills/review/SKILL.md.veltrix-backup"));
}

// The provider layouts' durable points of a target's run record their receipts in the
// journal and leave the state file to the run's own commit: a crash between the two,
// taken as the state file and the journal copied at the commit, loses no copy's
// snapshot, and the other target's records come back as they were.
TEST_F(TargetRun, ACrashBetweenATargetsJournaledPassesAndItsStateWriteLosesNoReceipt) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  const fs::path crashed = dir / "crashed";
  fs::create_directories(crashed);
  ASSERT_THAT(run("other"), Succeeds());
  const std::string before = read_file(state_file);
  testing::before_state_commit = [&] {
    veltrix::testing::copy_sync_state(state_file, crashed);
    if (fs::exists(journal)) fs::copy_file(journal, crashed / journal.filename());
  };
  ASSERT_THAT(run("proj"), Succeeds());
  testing::before_state_commit = {};
  EXPECT_EQ(read_file(crashed / state_file.filename()), before);
  ASSERT_THAT(storage::read_pending_effects(crashed / journal.filename()), SucceedsWith(::testing::Not(::testing::IsEmpty())));

  auto recovered = storage::load_sync_state(crashed / state_file.filename());
  ASSERT_THAT(recovered, Succeeds());
  auto committed = storage::load_sync_state(state_file);
  ASSERT_THAT(committed, Succeeds());
  EXPECT_THAT(storage::read_pending_effects(journal), SucceedsWith(::testing::IsEmpty()));
  const auto& kept = committed->contexts.at("acme").targets;
  const auto& back = recovered->contexts.at("acme").targets;
  EXPECT_EQ(back.at("other"), kept.at("other"));
  const auto& providers = kept.at("proj").provider_files;
  for (const char* provider : {"codex", "antigravity"}) {
    SCOPED_TRACE(provider);
    ASSERT_TRUE(providers.contains(provider));
    ASSERT_FALSE(providers.at(provider).empty());
    ASSERT_TRUE(back.at("proj").provider_files.contains(provider));
    const auto& recorded = back.at("proj").provider_files.at(provider);
    ASSERT_EQ(recorded.size(), providers.at(provider).size());
    for (const auto& [key, snapshot] : providers.at(provider)) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(recorded.contains(key));
      EXPECT_EQ(recorded.at(key).target_hash, snapshot.target_hash);
      EXPECT_EQ(recorded.at(key).data_hash, snapshot.data_hash);
    }
  }
}

// Every layout's snapshots of `target` in `state`, by layout ("" native) and key, with
// what a receipt carries of each: the hashes and the copy's time.
std::map<std::string, std::string> copy_records(const veltrix::sync::SyncState& state, const std::string& target) {
  std::map<std::string, std::string> out;
  const auto& records = state.contexts.at("acme").targets.at(target);
  const auto note = [&](const std::string& layout, const veltrix::sync::SnapshotMap& snapshots) {
    for (const auto& [key, s] : snapshots) {
      out[layout + ":" + key] = s.data_hash.str() + " " + s.target_hash.str() + " " + s.target_mtime.str();
    }
  };
  note("", records.files);
  for (const auto& [provider, snapshots] : records.provider_files) note(provider, snapshots);
  return out;
}

// A target's first run whose receipts carry its whole change leaves them in the journal
// and the state file as the other target's run wrote it. A crash right after, taken as
// a new application on the files left, loses no receipt: its reader answers every
// layout's copies as the process saw them, and its next run writes no copy and keeps no
// backup.
TEST_F(TargetRun, ACrashAfterARunThatLeftTheStateFileToTheJournalLosesNoReceipt) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  ASSERT_THAT(run("other"), Succeeds());
  const std::string before = read_file(state_file);
  auto ran = run("proj");
  ASSERT_THAT(ran, Succeeds());
  EXPECT_GT(ran->copies_written, 0u);
  EXPECT_EQ(read_file(state_file), before);
  ASSERT_THAT(storage::read_pending_effects(journal), SucceedsWith(::testing::Not(::testing::IsEmpty())));
  auto seen = storage::load_sync_state_checked(app(), state_file);
  ASSERT_THAT(seen, Succeeds());
  ASSERT_EQ(seen->contexts.at("acme").targets.at("proj").provider_files.size(), 2u);

  std::map<fs::path, fs::file_time_type> copies;
  for (const auto& entry : fs::recursive_directory_iterator(project)) {
    if (entry.is_regular_file() && entry.path().string().find("/.git/") == std::string::npos) {
      copies[entry.path()] = entry.last_write_time();
    }
  }
  restart();
  mount();
  auto recovered = storage::load_sync_state_checked(app(), state_file);
  ASSERT_THAT(recovered, Succeeds());
  EXPECT_EQ(copy_records(*recovered, "proj"), copy_records(*seen, "proj"));
  EXPECT_EQ(copy_records(*recovered, "other"), copy_records(*seen, "other"));

  auto next = run("proj");
  ASSERT_THAT(next, Succeeds());
  EXPECT_EQ(next->copies_written, 0u);
  for (const auto& entry : fs::recursive_directory_iterator(project)) {
    if (!entry.is_regular_file() || entry.path().string().find("/.git/") != std::string::npos) continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(entry.path().filename().string().find("veltrix-backup"), std::string::npos);
    ASSERT_TRUE(copies.contains(entry.path()));
    EXPECT_EQ(entry.last_write_time(), copies.at(entry.path()));
  }
}

// A target's run flushes the copies of all its layouts at one point and records their
// receipts at once, before its state and before any of its events, which the log takes
// in one append: a crash taken at the flush finds no record of the run's copies, one
// taken at the state commit loses none.
TEST_F(TargetRun, ARunFlushesRecordsAndLogsEveryLayoutAtOnceBeforeItsStateAndItsEvents) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  ASSERT_THAT(run("other"), Succeeds());
  const auto keep = [&](const fs::path& into) {
    veltrix::testing::copy_sync_state(state_file, into);
    if (fs::exists(journal)) fs::copy_file(journal, into / journal.filename());
  };
  std::vector<std::string> steps;
  std::size_t sent_before_record = 0;
  std::optional<std::size_t> logged_at_first_send;
  const std::size_t logged_before = logged().size();
  on_send = [&](std::size_t) -> std::expected<void, std::string> {
    if (std::ranges::find(steps, "record receipts") == steps.end()) ++sent_before_record;
    if (!logged_at_first_send) logged_at_first_send = logged().size();
    return {};
  };
  target_writer::target_file::testing::on_step = [&](const std::string& step) {
    if (step != "flush target" && step != "record receipts") return;
    if (steps.empty()) keep(dir / "at-flush");
    steps.push_back(step);
  };
  testing::before_state_commit = [&] { keep(dir / "at-commit"); };
  auto ran = run("proj");
  target_writer::target_file::testing::on_step = {};
  testing::before_state_commit = {};
  ASSERT_THAT(ran, Succeeds());
  EXPECT_GT(ran->copies_written, 0u);
  EXPECT_EQ(steps, (std::vector<std::string>{"flush target", "record receipts"}));
  EXPECT_EQ(sent_before_record, 0u);
  ASSERT_TRUE(logged_at_first_send);
  EXPECT_GT(*logged_at_first_send, logged_before);
  // The target's first sync is noted in the same append, last.
  EXPECT_EQ(*logged_at_first_send, logged().size());
  EXPECT_NE(logged().back().find("initial_sync_completed"), std::string::npos) << logged().back();

  auto seen = storage::load_sync_state_checked(app(), state_file);
  ASSERT_THAT(seen, Succeeds());
  const auto& records = seen->contexts.at("acme").targets.at("proj");
  EXPECT_FALSE(records.files.empty());
  EXPECT_EQ(records.provider_files.size(), 2u);

  auto at_flush = storage::load_sync_state(dir / "at-flush" / state_file.filename());
  ASSERT_THAT(at_flush, Succeeds());
  const auto& flushed_targets = at_flush->contexts.at("acme").targets;
  EXPECT_TRUE(!flushed_targets.contains("proj") || copy_records(*at_flush, "proj").empty());
  auto at_commit = storage::load_sync_state(dir / "at-commit" / state_file.filename());
  ASSERT_THAT(at_commit, Succeeds());
  EXPECT_EQ(copy_records(*at_commit, "proj"), copy_records(*seen, "proj"));
  EXPECT_EQ(copy_records(*at_commit, "other"), copy_records(*seen, "other"));
}

// A run reads each source once: a source edited while the run writes leaves every copy
// of that run as planned from the first reading, and the next run brings the edit.
// The standing beside a run's report names each source the validation refuses as it is
// now, each artifact once, though it takes the verdicts the scan kept for unchanged
// sources rather than reading them.
TEST_F(TargetRun, TheStandingNamesEachRefusedSourceAsItIsNow) {
  const fs::path source = clone / "contexts/acme";
  struct Case {
    std::string name;
    std::function<void()> edit;
    std::vector<ArtifactId> refused;
  };
  const ArtifactId bare{ArtifactId::Command{Scope::named("acme"), "bare"}};
  const std::vector<Case> cases = {
      {"a command without front matter added", [&] { write_file(source / "commands/bare.md", "Just run it\n"); },
       {bare}},
      {"nothing changed", [] {}, {bare}},
      {"the command mended", [&] { write_file(source / "commands/bare.md", front("bare")); }, {}},
      {"a skill of two files broken", [&] { write_file(source / "skills/review/SKILL.md", "no front matter\n"); },
       {kSkill}},
      {"the skill mended", [&] { write_file(source / "skills/review/SKILL.md", front("review")); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    // Settled, so the scan may keep its verdicts.
    std::this_thread::sleep_for(60ms);
    for (int i = 0; i < 2; ++i) {
      const auto ran = run();
      ASSERT_THAT(ran, Succeeds());
      // Read by a scan of its own, and from the run's verdicts, which a Sync now answers with.
      ASSERT_TRUE(ran->refusals.has_value());
      for (const auto* judged : {static_cast<const std::map<std::string, std::string, std::less<>>*>(nullptr),
                                 &*ran->refusals}) {
        auto standing = target_standing(app(), runtime(), clone, "acme", "proj", judged);
        ASSERT_THAT(standing, Succeeds());
        std::vector<ipc::dto::ArtifactIdDto> named;
        for (const auto& row : standing->not_deployable) named.push_back(row.artifact_id);
        std::vector<ipc::dto::ArtifactIdDto> expected;
        for (const ArtifactId& artifact : c.refused) expected.push_back(commands::artifact_id_to_dto(artifact));
        EXPECT_EQ(named, expected);
      }
    }
  }
}

TEST_F(TargetRun, ARunCopiesTheSourcesItPlannedFromAndTheNextRunBringsAnEdit) {
  const fs::path source = clone / "contexts/acme/commands/commit.md";
  const std::string edited = front("commit", "argument-hint: later\n");
  bool rewritten = false;
  target_writer::target_file::testing::on_step = [&](const std::string&) {
    if (std::exchange(rewritten, true)) return;
    write_file(source, edited);
  };
  ASSERT_THAT(run("proj"), Succeeds());
  target_writer::target_file::testing::on_step = {};
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit"));

  ASSERT_THAT(run("proj"), Succeeds());
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), edited);
}

// When the run's receipts cannot be recorded, every layout's copies are reported failed,
// the process forgets the records it kept of them, and the next run, which finds the
// copies as written, records them and reports nothing failed.
TEST_F(TargetRun, AFailedReceiptRecordFailsEveryLayoutsCopiesAndTheNextRunRecordsThem) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  target_writer::target_file::testing::on_step = [&](const std::string& step) {
    if (step == "record receipts" && !fs::exists(journal)) fs::create_directories(journal / "in-the-way");
  };
  EXPECT_THAT(run(), ReportsFailedCopies());
  target_writer::target_file::testing::on_step = {};
  const std::vector<std::string> all = sent();
  const std::vector<std::string> all_kinds = kinds();
  std::set<std::string> failed_layouts;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(all_kinds[i], "pushed") << all[i];
    if (all_kinds[i] == "push_failed" && all[i].find("Could not record distribution: ") != std::string::npos) {
      failed_layouts.insert(copy_layout(all[i]));
    }
  }
  EXPECT_EQ(failed_layouts, (std::set<std::string>{"antigravity", "claude", "codex"})) << joined();
  fs::remove_all(journal);
  auto cached = storage::load_sync_state_checked(app(), state_file);
  ASSERT_THAT(cached, Succeeds());
  if (auto found = cached->contexts.find("acme"); found != cached->contexts.end()) {
    EXPECT_TRUE(!found->second.targets.contains("proj") || copy_records(*cached, "proj").empty());
  }

  const std::size_t before = sent().size();
  EXPECT_THAT(run(), Succeeds());
  const std::vector<std::string> next_kinds = kinds(before);
  EXPECT_EQ(std::ranges::count(next_kinds, "push_failed"), 0) << joined();
  for (const auto& entry : fs::recursive_directory_iterator(project)) {
    EXPECT_EQ(entry.path().filename().string().find("veltrix-backup"), std::string::npos) << entry.path();
  }
  auto recorded = storage::load_sync_state(state_file);
  ASSERT_THAT(recorded, Succeeds());
  EXPECT_EQ(recorded->contexts.at("acme").targets.at("proj").provider_files.size(), 2u);
}


// Sources listed by the scan and gone before their read, as an editor's temporary files
// are: they are left out of the pass, which succeeds with every other copy written.
TEST_F(TargetRun, SourcesGoneBetweenTheirListingAndTheirReadAreLeftOutOfThePass) {
  const fs::path command = clone / "contexts/acme/commands/scratch.md";
  const fs::path agent = clone / "contexts/acme/agents/scratch.md";
  write_file(command, "---\ndescription: d\n---\nBody\n");
  write_file(agent, "---\nname: scratch\ndescription: d\n---\nBody\n");
  scan::testing::after_listing = [&](std::string_view) {
    fs::remove(command);
    fs::remove(agent);
  };
  auto answer = run();
  scan::testing::after_listing = {};
  ASSERT_THAT(answer, Succeeds());
  for (const auto& failed : answer->failed) ADD_FAILURE() << failed.reason;
  EXPECT_GT(answer->copies_written, 0u);
  EXPECT_EQ(joined().find("push_failed"), std::string::npos) << joined();
  // A layout that read it with the listing copies it as it was read; no other does.
  for (const char* copy : {".claude/commands/scratch.md", ".claude/agents/scratch.md"}) {
    EXPECT_FALSE(fs::exists(project / copy)) << copy;
  }
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/commands/commit.md"));
}

// The workspace may be behind the disk, and is edited while a cycle copies: a Sync now
// and a poller cycle copy each source as they read it from the disk, judged as read,
// whatever the workspace holds of it then or later.
TEST_F(TargetRun, EveryLayoutCopiesASourceAsTheDiskHoldsItWhateverTheWorkspaceHolds) {
  const ArtifactId commit{ArtifactId::Command{Scope::named("acme"), "commit"}};
  const auto edit_workspace = [&] {
    auto held = workspace->lock();
    ASSERT_TRUE(held);
    // What the cycle read as the workspace held it, and what it read changed.
    (*held)->put_text(kSkill, front("review") + "Edited in the workspace\n", {});
    (*held)->put_text(commit, front("commit") + "Edited in the workspace\n", {});
  };
  struct Case {
    std::string name;
    fs::path target;
    std::function<void()> sync;
  };
  const std::vector<Case> cases = {
      {"a Sync now", project, [&] {
         testing::before_native_layout = edit_workspace;
         const auto ran = run();
         testing::before_native_layout = {};
         ASSERT_THAT(ran, Succeeds());
         ASSERT_EQ(ran->not_deployable.size(), 1u);
         EXPECT_EQ(ran->not_deployable.front().artifact_id,
                   commands::artifact_id_to_dto(ArtifactId{ArtifactId::Agent{Scope::named("acme"), "planner"}}));
       }},
      {"a poller cycle", other, [&] {
         sync::testing::before_provider_passes = [&](std::string_view context) {
           if (context == "acme") edit_workspace();
         };
         polling::run_cycle(app());
         sync::testing::before_provider_passes = {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto held = workspace->lock();
      ASSERT_TRUE(held);
      ASSERT_THAT((*held)->reload(), Succeeds());
    }
    // Changed on disk after the workspace read it: an edit, and an agent made invalid.
    const std::string commit_on_disk = front("commit") + "Edited on disk for " + c.name + "\n";
    write_file(clone / "contexts/acme/commands/commit.md", commit_on_disk);
    write_file(clone / "contexts/acme/agents/planner.md", "Just plan it\n");
    c.sync();
    EXPECT_EQ(read_file(c.target / ".claude/commands/commit.md"), commit_on_disk);
    for (const char* copy : {".claude/skills/review/SKILL.md", ".agents/skills/review/SKILL.md"}) {
      EXPECT_EQ(read_file(c.target / copy), front("review")) << copy;
    }
    for (const char* copy : {".claude/agents/planner.md", ".codex/agents/planner.toml", ".agents/agents/planner.md"}) {
      EXPECT_FALSE(fs::exists(c.target / copy)) << copy;
    }
  }
}

// A layout whose copy fails among the run's passes fails the run as before, while the
// others' copies are recorded and reported in the passes' order; the next run writes
// only the failed layout's copies.
TEST_F(TargetRun, AFailingLayoutAmongTheRunsPassesKeepsTheOthersRecordedAndReportedInOrder) {
  write_file(project / ".codex", "not a folder\n");
  EXPECT_THAT(run(), ReportsFailedCopies());
  const std::vector<std::string> all = sent();
  const std::vector<std::string> all_kinds = kinds();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all_kinds.back(), "cycle_completed");
  const std::vector<std::string> order{"codex", "antigravity", "claude"};
  std::map<std::string, std::map<std::string, int>> seen;  // layout to kind to count
  std::size_t last = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all_kinds[i] != "pushed" && all_kinds[i] != "push_failed") continue;
    const std::string layout = copy_layout(all[i]);
    ++seen[layout][all_kinds[i]];
    const auto rank = static_cast<std::size_t>(std::ranges::find(order, layout) - order.begin());
    EXPECT_GE(rank, last) << joined();
    last = std::max(last, rank);
  }
  EXPECT_GT(seen["codex"]["push_failed"], 0) << joined();
  EXPECT_GT(seen["antigravity"]["pushed"], 0) << joined();
  EXPECT_GT(seen["claude"]["pushed"], 0) << joined();
  EXPECT_EQ(seen["antigravity"]["push_failed"] + seen["claude"]["push_failed"], 0) << joined();

  // A reader after a crash finds the other layouts' copies recorded.
  auto recovered = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_THAT(recovered, Succeeds());
  const auto& records = recovered->contexts.at("acme").targets.at("proj");
  EXPECT_NE(records.files.find("agents/planner.md"), records.files.end());
  ASSERT_TRUE(records.provider_files.contains("antigravity"));
  EXPECT_NE(records.provider_files.at("antigravity").find("agents/planner.md"),
            records.provider_files.at("antigravity").end());
  if (records.provider_files.contains("codex")) {
    EXPECT_FALSE(records.provider_files.at("codex").contains("agents/planner.md"));
  }

  const fs::path native = project / ".claude/agents/planner.md";
  const fs::path antigravity = project / ".agents/agents/planner.md";
  ASSERT_TRUE(fs::is_regular_file(native));
  ASSERT_TRUE(fs::is_regular_file(antigravity));
  const auto native_at = fs::last_write_time(native);
  const auto antigravity_at = fs::last_write_time(antigravity);
  fs::remove(project / ".codex");
  const std::size_t before = sent().size();
  auto next = run();
  ASSERT_THAT(next, Succeeds());
  EXPECT_TRUE(fs::is_regular_file(project / ".codex/agents/planner.toml"));
  EXPECT_EQ(fs::last_write_time(native), native_at);
  EXPECT_EQ(fs::last_write_time(antigravity), antigravity_at);
  const std::vector<std::string> again = sent();
  const std::vector<std::string> again_kinds = kinds();
  for (std::size_t i = before; i < again.size(); ++i) {
    if (again_kinds[i] != "pushed") continue;
    EXPECT_EQ(copy_layout(again[i]), "codex") << again[i];
  }
}

TEST_F(TargetRun, AReaderAfterTheNextRunFoldsThePushesJournalAndADamagedJournalRefusesAPushBeforeItWrites) {
  const fs::path state_file = dir / "sync-state.json";
  const fs::path journal = storage::pending_effects_path(state_file);
  ASSERT_THAT(run(), Succeeds());
  auto after_run = storage::read_pending_effects(journal);
  ASSERT_THAT(after_run, Succeeds());
  for (const char* text : {"One\n", "Two\n"}) {
    write_file(clone / "contexts/acme/skills/review/SKILL.md", front("review") + text);
    ASSERT_THAT(push(kSkill), Succeeds());
  }
  // Two targets: each push adds a receipt for each.
  EXPECT_THAT(storage::read_pending_effects(journal), SucceedsWith(::testing::SizeIs(after_run->size() + 4)));
  ASSERT_THAT(run(), Succeeds());
  auto folded = storage::load_sync_state(state_file);
  ASSERT_THAT(folded, Succeeds());
  EXPECT_THAT(storage::read_pending_effects(journal), SucceedsWith(::testing::IsEmpty()));
  ASSERT_TRUE(skill_snapshot(*folded));
  EXPECT_EQ(skill_snapshot(*folded)->target_hash, veltrix::file_hash_for_sync(front("review") + "Two\n"));

  // A journal cut inside its last record: the push writes no copy and both files stay.
  write_file(clone / "contexts/acme/skills/review/SKILL.md", front("review") + "Three\n");
  ASSERT_THAT(push(kSkill), Succeeds());
  std::string cut = read_file(journal);
  cut.resize(cut.rfind("\"after\""));
  write_file(journal, cut);
  const std::string state_text = read_file(state_file);
  write_file(clone / "contexts/acme/skills/review/SKILL.md", front("review") + "Four\n");
  EXPECT_THAT(push(kSkill), FailsWith(::testing::_));
  EXPECT_EQ(read_file(project / ".claude/skills/review/SKILL.md"), front("review") + "Three\n");
  EXPECT_EQ(read_file(journal), cut);
  EXPECT_EQ(read_file(state_file), state_text);
}

TEST_F(TargetRun, PushesDuringRunsKeepEveryCopyRecordedAsWritten) {
  const fs::path state_file = dir / "sync-state.json";
  ASSERT_THAT(run(), Succeeds());
  std::string last;
  for (int round = 0; round < 6; ++round) {
    last = front("review") + "Round " + std::to_string(round) + "\n";
    write_file(clone / "contexts/acme/skills/review/SKILL.md", last);
    write_file(clone / "contexts/acme/commands/commit.md", front("commit") + std::to_string(round) + "\n");
    auto running = std::async(std::launch::async, [&] { return run(); });
    EXPECT_THAT(push(kSkill), Succeeds());
    EXPECT_THAT(running.get(), Succeeds());
  }
  ASSERT_THAT(run(), Succeeds());
  EXPECT_EQ(read_file(project / ".claude/skills/review/SKILL.md"), last);
  auto state = storage::load_sync_state(state_file);
  ASSERT_THAT(state, Succeeds());
  EXPECT_THAT(storage::read_pending_effects(storage::pending_effects_path(state_file)),
              SucceedsWith(::testing::IsEmpty()));
  ASSERT_TRUE(skill_snapshot(*state));
  EXPECT_EQ(skill_snapshot(*state)->target_hash, veltrix::file_hash_for_sync(last));
  for (const auto& entry : fs::recursive_directory_iterator(project / ".claude")) {
    EXPECT_EQ(entry.path().filename().string().find("veltrix-backup"), std::string::npos) << entry.path();
  }
}

// Opened once by the test, waited for by the code it holds.
class Gate {
 public:
  void open() {
    if (!opened_.exchange(true)) promise_.set_value();
  }
  bool wait() { return future_.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }

 private:
  std::atomic<bool> opened_ = false;
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

TEST_F(TargetRun, ASyncNowWhileTheTargetsRunIsInFlightJoinsItAndBothAnswerItsReport) {
  Gate second_waits;
  std::atomic<int> runs = 0;
  testing::before_run = [&] {
    ++runs;
    EXPECT_TRUE(second_waits.wait());
  };
  target_runs::testing::waiting = [&] { second_waits.open(); };
  auto first = std::async(std::launch::async, [&] { return sync_now("proj"); });
  auto second = std::async(std::launch::async, [&] { return sync_now("proj"); });
  const SyncNowResult a = first.get();
  const SyncNowResult b = second.get();
  ASSERT_THAT(a, Succeeds());
  ASSERT_THAT(b, Succeeds());
  EXPECT_EQ(runs, 1);
  EXPECT_GT(a->copies_written, 0u);
  EXPECT_EQ(a->summary, b->summary);
  EXPECT_EQ(a->copies_written, b->copies_written);
  // One pass wrote each copy: one native line per artifact, one cycle end, one first sync.
  const std::vector<std::string> events = sent();
  for (const char* artifact : {R"("slug":"review"})", R"("slug":"commit"})", R"("slug":"planner"})"}) {
    EXPECT_EQ(std::ranges::count_if(events,
                                    [&](const std::string& e) {
                                      return e.find(R"("kind":"pushed")") != std::string::npos &&
                                             e.find(artifact) != std::string::npos &&
                                             e.find(R"("provider":null)") != std::string::npos;
                                    }),
              1)
        << artifact << "\n" << joined();
  }
  EXPECT_EQ(std::ranges::count(kinds(), "cycle_completed"), 1) << joined();
  EXPECT_EQ(std::ranges::count(kinds(), "initial_sync_completed"), 1) << joined();

  // A run that throws throws for the request that joined it too.
  Gate again;
  testing::before_run = [&] {
    EXPECT_TRUE(again.wait());
    throw std::runtime_error("disk on fire");
  };
  target_runs::testing::waiting = [&] { again.open(); };
  auto thrown_first = std::async(std::launch::async, [&] { return sync_now("proj"); });
  auto thrown_second = std::async(std::launch::async, [&] { return sync_now("proj"); });
  EXPECT_THAT(thrown_first.get(), FailsWith(HasSubstr("disk on fire")));
  EXPECT_THAT(thrown_second.get(), FailsWith(HasSubstr("disk on fire")));
}

TEST_F(TargetRun, TheCycleLeavesATargetWhoseRunIsInFlightAndASyncNowWaitsForTheCyclesPasses) {
  Gate entered;
  Gate release;
  testing::before_run = [&] {
    entered.open();
    EXPECT_TRUE(release.wait());
  };
  auto running = std::async(std::launch::async, [&] { return sync_now("proj"); });
  ASSERT_TRUE(entered.wait());
  polling::run_cycle(app());
  EXPECT_TRUE(fs::is_regular_file(other / ".claude/commands/commit.md"));
  EXPECT_FALSE(fs::exists(project / ".claude"));
  release.open();
  const SyncNowResult ran = running.get();
  ASSERT_THAT(ran, Succeeds());
  EXPECT_GT(ran->copies_written, 0u);
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/commands/commit.md"));
  testing::before_run = {};

  // Held by the cycle's passes, a request waits for them, then finds every copy in place.
  write_file(clone / "contexts/acme/commands/commit.md", front("commit") + "Edited\n");
  Gate in_passes;
  Gate waiting;
  sync::testing::before_provider_passes = [&](std::string_view context) {
    if (context != "acme") return;
    in_passes.open();
    EXPECT_TRUE(waiting.wait());
  };
  target_runs::testing::waiting = [&] { waiting.open(); };
  const std::size_t before = sent().size();
  auto cycle = std::async(std::launch::async, [&] { polling::run_cycle(app()); });
  ASSERT_TRUE(in_passes.wait());
  const SyncNowResult after = sync_now("proj");
  cycle.get();
  ASSERT_THAT(after, Succeeds());
  EXPECT_EQ(after->copies_written, 0u);
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit") + "Edited\n");
  const std::vector<std::string> written = kinds(before);
  EXPECT_EQ(std::ranges::count(written, "pushed"), 2) << joined();  // commit.md in proj and other
}


// Every file below `root` but git's own, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).string()] = read_file(it->path());
    }
  }
  return files;
}

// Runs of a target nothing touched since a run or a poller pass that found nothing to do
// only look; every change a run must act on brings the full run back.
class QuietTargetRun : public TargetRun {
 protected:
  void SetUp() override {
    TargetRun::SetUp();
    testing::before_state_commit = [this] { ++full_runs; };
  }
  // The first run lays everything out, the next finds nothing to do and keeps its look.
  void settle() {
    ASSERT_THAT(run(), Succeeds());
    std::this_thread::sleep_for(60ms);
    ASSERT_THAT(run(), Succeeds());
    ASSERT_TRUE(quiet_cycle::kept_for_target(runtime(), "proj")) << joined();
  }
  // Whether one more run went through the whole run (and did not only look).
  bool runs_in_full(std::expected<RunReport, std::string>* answer = nullptr) {
    const int before = full_runs;
    auto ran = run();
    if (answer != nullptr) *answer = std::move(ran);
    return full_runs != before;
  }
  int full_runs = 0;
};

TEST_F(QuietTargetRun, ARunOverUntouchedFilesOnlyLooksAndAnswersAsAFullRunDoes) {
  ASSERT_THAT(run(), Succeeds());
  std::this_thread::sleep_for(60ms);
  const auto full = run();
  ASSERT_THAT(full, Succeeds());
  const auto before = files_below(project);
  for (int i = 0; i < 3; ++i) {
    const std::size_t sent_before = sent().size();
    std::expected<RunReport, std::string> answer;
    EXPECT_FALSE(runs_in_full(&answer));
    EXPECT_EQ(answer, full);
    EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined();
  }
  EXPECT_EQ(files_below(project), before);
}

TEST_F(QuietTargetRun, EveryChangeARunMustSeeBringsTheFullRunBack) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void()> check;
  };
  const auto none = [] {};
  const fs::path source = clone / "contexts/acme";
  const std::vector<Case> cases = {
      {"a copy edited in place", [&] { rewrite_in_place(project / ".claude/commands/commit.md"); },
       [&] { EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit")); }},
      {"a provider copy edited in place", [&] { rewrite_in_place(project / ".agents/skills/review/SKILL.md"); },
       [&] { EXPECT_EQ(read_file(project / ".agents/skills/review/SKILL.md"), read_file(source / "skills/review/SKILL.md")); }},
      {"a copy deleted", [&] { fs::remove(project / ".claude/skills/review/docs/guide.md"); },
       [&] { EXPECT_EQ(read_file(project / ".claude/skills/review/docs/guide.md"), "# guide\n"); }},
      {"a source edited", [&] { write_file(source / "commands/commit.md", front("commit", "argument-hint: e\n")); },
       [&] { EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit", "argument-hint: e\n")); }},
      {"a source added", [&] { write_file(source / "commands/ship.md", front("ship")); },
       [&] { EXPECT_EQ(read_file(project / ".claude/commands/ship.md"), front("ship")); }},
      {"the target's settings changed",
       [&] {
         ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [](SyncTargetsBlob& blob) {
           for (PersistedTarget& target : blob.by_context["acme"]) target.label = "Renamed " + target.id;
           return std::expected<void, std::string>();
         }));
       },
       none},
      {"the state file rewritten by someone else without a record of the target's",
       [&] {
         auto state = storage::load_sync_state(dir / "sync-state.json");
         ASSERT_THAT(state, Succeeds());
         auto& files = state->contexts["acme"].targets["proj"].files;
         ASSERT_FALSE(files.empty());
         files.erase(files.begin());
         ASSERT_THAT(storage::commit_sync_state(dir / "sync-state.json", *state), Succeeds());
       },
       none},
      {"the target's repository index changed",
       [&] {
         write_file(project / "notes.md", "notes\n");
         repos.git(project, {"add", "notes.md"});
       },
       none},
      {"a source deleted", [&] { fs::remove(source / "agents/planner.md"); }, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    c.change();
    // Settled: only the change itself can bring the full run back.
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(runs_in_full());
    c.check();
  }
}

// The status a file had, to put its times back after an edit: what is left to see is its
// change time (and its inode or size when those moved).
struct stat status_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path.string());
  return status;
}
void put_times_back(const fs::path& path, const struct stat& before) {
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path.string());
  }
}
// `path` moved aside and put back as a fresh copy of itself with the same times.
void replace_by_twin(const fs::path& path) {
  const struct stat before = status_of(path);
  const fs::path aside = path.string() + ".aside";
  fs::rename(path, aside);
  fs::copy(aside, path, fs::copy_options::recursive);
  fs::remove_all(aside);
  put_times_back(path, before);
}

// Outside edits made between a first sync and a no-op run that a look of statuses alone
// could miss (the times put back, the same bytes under a new file, a folder swapped for
// a link to its twin): each brings the full run back, which does what it does to them.
TEST_F(QuietTargetRun, EveryOutsideEditBeforeANoOpRunIsSeen) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void(const std::expected<RunReport, std::string>&)> check;
  };
  const fs::path source = clone / "contexts/acme";
  const auto restored = [&](std::string copy, std::string from) {
    return [&, copy, from](const std::expected<RunReport, std::string>& answer) {
      EXPECT_THAT(answer, Succeeds());
      EXPECT_EQ(read_file(project / copy), read_file(source / from));
    };
  };
  // The last character before the closing newline changed in place (a body, never the
  // front matter), the size and times as they were.
  const auto edited_with_times_back = [](fs::path file) {
    return [file] {
      const struct stat before = status_of(file);
      std::string bytes = read_file(file);
      ASSERT_GE(bytes.size(), 2u);
      char& last = bytes[bytes.size() - 2];
      last = last == 'x' ? 'y' : 'x';
      std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << bytes;
      put_times_back(file, before);
    };
  };
  const std::vector<Case> cases = {
      {"a copy edited in place, its times put back",
       edited_with_times_back(project / ".claude/commands/commit.md"),
       restored(".claude/commands/commit.md", "commands/commit.md")},
      {"a provider copy edited in place, its times put back",
       edited_with_times_back(project / ".agents/skills/review/SKILL.md"),
       restored(".agents/skills/review/SKILL.md", "skills/review/SKILL.md")},
      {"a copy removed", [&] { fs::remove(project / ".claude/agents/planner.md"); },
       restored(".claude/agents/planner.md", "agents/planner.md")},
      {"a copy replaced by a folder",
       [&] {
         fs::remove(project / ".claude/agents/planner.md");
         fs::create_directory(project / ".claude/agents/planner.md");
       },
       [&](const std::expected<RunReport, std::string>& answer) {
         // Never written over: the run reports the copy it could not lay out.
         EXPECT_THAT(answer, ReportsFailedCopies());
         EXPECT_TRUE(fs::is_directory(project / ".claude/agents/planner.md"));
         fs::remove(project / ".claude/agents/planner.md");
       }},
      {"a copy replaced by a fresh file with its bytes and times",
       [&] { replace_by_twin(project / ".claude/commands/commit.md"); },
       restored(".claude/commands/commit.md", "commands/commit.md")},
      {"a copy's folder swapped for a link to its twin",
       [&] {
         const fs::path folder = project / ".claude/agents";
         fs::rename(folder, project / "agents-twin");
         fs::create_directory_symlink(project / "agents-twin", folder);
       },
       [&](const std::expected<RunReport, std::string>&) {
         EXPECT_TRUE(fs::is_symlink(project / ".claude/agents"));
         fs::remove(project / ".claude/agents");
         fs::rename(project / "agents-twin", project / ".claude/agents");
       }},
      {"a file added beside a copy in its skill folder",
       [&] { write_file(project / ".claude/skills/review/notes.md", "mine\n"); },
       [&](const std::expected<RunReport, std::string>& answer) {
         EXPECT_THAT(answer, Succeeds());
         EXPECT_EQ(read_file(project / ".claude/skills/review/notes.md"), "mine\n");
       }},
      {"a source edited in place, its times put back", edited_with_times_back(source / "agents/planner.md"),
       restored(".claude/agents/planner.md", "agents/planner.md")},
      {"a nested source edited in place, its times put back",
       edited_with_times_back(source / "skills/review/docs/guide.md"),
       restored(".claude/skills/review/docs/guide.md", "skills/review/docs/guide.md")},
      {"a file added to a source's skill folder",
       [&] { write_file(source / "skills/review/docs/more.md", "# more\n"); },
       restored(".claude/skills/review/docs/more.md", "skills/review/docs/more.md")},
      {"a source's skill folder replaced by a twin with the same times",
       [&] { replace_by_twin(source / "skills/review"); },
       restored(".claude/skills/review/docs/guide.md", "skills/review/docs/guide.md")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    c.change();
    // Settled: only the change itself can bring the full run back.
    std::this_thread::sleep_for(60ms);
    std::expected<RunReport, std::string> answer;
    EXPECT_TRUE(runs_in_full(&answer));
    c.check(answer);
  }
}

// A run that wrote keeps the look taken after it when nothing but its own writes changed
// what a run reads: the next run only looks, and answers as a run with nothing to do.
TEST_F(QuietTargetRun, ARunThatWroteLetsTheNextRunOnlyLook) {
  ASSERT_THAT(run(), SucceedsWith(Field(&RunReport::copies_written, ::testing::Gt(0u))));
  ASSERT_TRUE(quiet_cycle::kept_for_target(runtime(), "proj")) << joined();
  const auto before = files_below(project);
  std::this_thread::sleep_for(60ms);
  const std::size_t sent_before = sent().size();
  std::expected<RunReport, std::string> answer;
  EXPECT_FALSE(runs_in_full(&answer));
  EXPECT_THAT(answer, SucceedsWith(RunReport{}));
  EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined();
  EXPECT_EQ(files_below(project), before);
}

// `file` rewritten in place with one byte changed, its size and times put back: within
// the timestamps' granularity of the run's own write, only its bytes tell.
void rewrite_with_times_back(const fs::path& file) {
  const struct stat before = status_of(file);
  rewrite_in_place(file);
  put_times_back(file, before);
}

// Outside edits while a run writes, or at once after it, that its own writes could hide:
// each brings the full run back, which lays the copy out from its source again.
TEST_F(QuietTargetRun, AnOutsideEditDuringOrRightAfterAWritingRunIsSeen) {
  struct Case {
    std::string name;
    std::function<void()> during;  // just before the run's state commit
    std::function<void()> after;
    std::string copy;
    std::string source;
    std::optional<bool> kept;  // whether the run keeps its look, when the case decides it
  };
  const fs::path source = clone / "contexts/acme";
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"a copy rewritten with its size and times at once", none,
       [&] { rewrite_with_times_back(project / ".claude/commands/commit.md"); }, ".claude/commands/commit.md",
       "commands/commit.md", true},
      {"a provider copy rewritten with its size and times at once", none,
       [&] { rewrite_with_times_back(project / ".agents/skills/review/SKILL.md"); }, ".agents/skills/review/SKILL.md",
       "skills/review/SKILL.md", true},
      {"a copy rewritten while the run wrote", [&] { rewrite_in_place(project / ".claude/agents/planner.md"); }, none,
       ".claude/agents/planner.md", "agents/planner.md", std::nullopt},
      {"a source edited while the run wrote",
       [&] { write_file(source / "commands/commit.md", front("commit", "argument-hint: e\n")); }, none,
       ".claude/commands/commit.md", "commands/commit.md", false},
      {"a source added while the run wrote", [&] { write_file(source / "commands/added.md", front("added")); }, none,
       ".claude/commands/added.md", "commands/added.md", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {".claude", ".codex", ".agents"}) fs::remove_all(project / folder);
    std::this_thread::sleep_for(60ms);
    testing::before_state_commit = [&] {
      ++full_runs;
      c.during();
    };
    ASSERT_THAT(run(), SucceedsWith(Field(&RunReport::copies_written, ::testing::Gt(0u))));
    testing::before_state_commit = [this] { ++full_runs; };
    if (c.kept) {
      EXPECT_EQ(quiet_cycle::kept_for_target(runtime(), "proj"), *c.kept);
    }
    c.after();
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(runs_in_full());
    EXPECT_EQ(read_file(project / c.copy), read_file(source / c.source));
  }
}

// A copy that cannot be written, or a source the sync refuses, is reported by every run,
// however long nothing else changes.
TEST_F(QuietTargetRun, AFailedCopyAndARefusedSourceAreReportedByEveryRun) {
  write_file(clone / "contexts/acme/commands/bare.md", "Just run it\n");
  for (int i = 0; i < 3; ++i) {
    std::expected<RunReport, std::string> answer;
    EXPECT_TRUE(runs_in_full(&answer));
    ASSERT_THAT(answer, Succeeds());
    EXPECT_EQ(answer->not_deployable.size(), 1u);
    std::this_thread::sleep_for(60ms);
  }
  fs::remove(clone / "contexts/acme/commands/bare.md");
  settle();
  fs::remove_all(project / ".claude/commands");
  write_file(project / ".claude/commands", "in the way\n");
  for (int i = 0; i < 3; ++i) {
    std::expected<RunReport, std::string> answer;
    EXPECT_TRUE(runs_in_full(&answer));
    EXPECT_THAT(answer, ReportsFailedCopies());
    std::this_thread::sleep_for(60ms);
  }
  fs::remove(project / ".claude/commands");
  EXPECT_TRUE(runs_in_full());
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), front("commit"));
}

// The look a poller pass keeps for the target's context serves the target's run, and an
// outside edit after it is still found by the run and by the poller's next full cycle.
TEST_F(QuietTargetRun, APollerPassThatFoundNothingLetsTheRunOnlyLook) {
  // Laid out by the poller, so no run of the target keeps a look of its own.
  for (int i = 0; i < 3; ++i) {
    polling::run_cycle(app());
    std::this_thread::sleep_for(60ms);
  }
  ASSERT_TRUE(quiet_cycle::kept_for(runtime(), "acme")) << joined();
  ASSERT_FALSE(quiet_cycle::kept_for_target(runtime(), "proj"));
  EXPECT_FALSE(runs_in_full());
  EXPECT_TRUE(quiet_cycle::kept_for(runtime(), "acme"));
  // Until the poller takes a wake-up (the watcher's, a command's), its look stands for nothing.
  (*runtime().lock())->poll_notify->notify();
  EXPECT_TRUE(runs_in_full());

  rewrite_in_place(project / ".claude/agents/planner.md");
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(runs_in_full());
  EXPECT_EQ(read_file(project / ".claude/agents/planner.md"), front("planner"));

  rewrite_in_place(other / ".claude/agents/planner.md");
  std::this_thread::sleep_for(60ms);
  (*runtime().lock())->poll_notify->notify();
  polling::run_cycle(app());
  EXPECT_EQ(read_file(other / ".claude/agents/planner.md"), front("planner"));
}

// A Sync now reads its context's sources once, in its run: its answer takes the run's
// verdicts, or those kept with the look a run that only looks trusted, and answers as a
// scan of its own would.
TEST_F(QuietTargetRun, ASyncNowListsItsSourcesOnlyInItsRun) {
  int listed = 0;
  scan::testing::after_listing = [&](std::string_view context) { listed += context == "acme" ? 1 : 0; };
  struct Case {
    std::string name;
    std::function<void()> change;
    int listings;
    std::size_t refused;
  };
  const std::vector<Case> cases = {
      {"a first sync", [] {}, 1, 0},
      {"nothing changed", [] {}, 0, 0},
      {"a refused source added", [&] { write_file(clone / "contexts/acme/commands/bare.md", "Just run it\n"); }, 1, 1},
      {"nothing changed beside a refused source", [] {}, 1, 1},
      {"the refused source mended", [&] { write_file(clone / "contexts/acme/commands/bare.md", front("bare")); }, 1, 0},
      {"nothing changed once mended", [] {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    std::this_thread::sleep_for(60ms);
    listed = 0;
    const SyncNowResult answer = sync_now("proj");
    ASSERT_THAT(answer, Succeeds());
    EXPECT_EQ(listed, c.listings);
    EXPECT_EQ(answer->not_deployable.size(), c.refused);
    const auto standing = target_standing(app(), runtime(), clone, "acme", "proj");
    ASSERT_THAT(standing, Succeeds());
    EXPECT_EQ(answer->not_deployable, standing->not_deployable);
    EXPECT_EQ(answer->copies_in_place, standing->copies_in_place);
  }
  scan::testing::after_listing = {};
}

// The cycle a run wakes over a context of that one target only looks while the look the
// run kept after its writes holds; an outside edit after the run brings the full pass
// back, which lays the copy out again.
TEST_F(QuietTargetRun, TheCycleARunWakesInAOneTargetContextTrustsTheLookTheRunKept) {
  ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [](SyncTargetsBlob& blob) {
    std::erase_if(blob.by_context["acme"], [](const PersistedTarget& target) { return target.id == "other"; });
    return std::expected<void, std::string>();
  }));
  std::set<std::string> passed;
  sync::testing::after_targets_checked = [&](std::string_view context) { passed.insert(std::string(context)); };
  const fs::path source = clone / "contexts/acme";
  struct Case {
    std::string name;
    std::function<void()> change;
    bool passes;
    std::string copy;
    std::string from;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, false, ".claude/commands/commit.md", "commands/commit.md"},
      {"a copy edited in place, its times put back",
       [&] { rewrite_with_times_back(project / ".claude/agents/planner.md"); }, true, ".claude/agents/planner.md",
       "agents/planner.md"},
      {"a provider copy removed", [&] { fs::remove(project / ".agents/skills/review/SKILL.md"); }, true,
       ".agents/skills/review/SKILL.md", "skills/review/SKILL.md"},
      {"a source edited", [&] { write_file(source / "commands/commit.md", front("commit", "argument-hint: e\n")); },
       true, ".claude/commands/commit.md", "commands/commit.md"},
  };
  // Laid out and settled by the poller first.
  for (int i = 0; i < 5 && !quiet_cycle::kept_for(runtime(), "acme"); ++i) {
    polling::run_cycle(app());
    std::this_thread::sleep_for(60ms);
  }
  ASSERT_TRUE(quiet_cycle::kept_for(runtime(), "acme")) << joined();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {".claude", ".codex", ".agents"}) fs::remove_all(project / folder);
    std::this_thread::sleep_for(60ms);
    ASSERT_THAT(run(), SucceedsWith(Field(&RunReport::copies_written, ::testing::Gt(0u))));
    ASSERT_TRUE(quiet_cycle::kept_for_target(runtime(), "proj")) << joined();
    polling::wake_sync_cycle_after_run(app(), "acme");
    c.change();
    std::this_thread::sleep_for(60ms);
    passed.clear();
    const std::size_t sent_before = sent().size();
    polling::run_cycle(app());
    EXPECT_EQ(passed.contains("acme"), c.passes);
    if (!c.passes) {
      EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined();
    }
    EXPECT_EQ(read_file(project / c.copy), read_file(source / c.from));
  }
}

// The poller's first pass after the targets' first runs finds nothing to do for them, not
// even their first syncs to note (the runs noted them), and keeps its look, which the next
// run trusts.
TEST_F(QuietTargetRun, TheFirstPollerPassAfterTheFirstRunsKeepsItsLook) {
  ASSERT_THAT(run("other"), Succeeds());
  ASSERT_THAT(run(), Succeeds());
  // The runs left their receipts in the journal; a pass that folds them writes the state
  // file and so keeps no look. Folded here, the pass has only the first-sync notes of the
  // targets no run synced, and its close, to send.
  ASSERT_THAT(storage::load_sync_state(dir / "sync-state.json"), Succeeds());
  ASSERT_THAT(storage::read_pending_effects(storage::pending_effects_path(dir / "sync-state.json")),
              SucceedsWith(::testing::IsEmpty()));
  std::this_thread::sleep_for(60ms);
  const std::size_t sent_before = sent().size();
  polling::run_cycle(app());
  const std::vector<std::string> all = kinds();
  EXPECT_EQ(std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sent_before), "initial_sync_completed"), 2)
      << joined();  // proj and other
  const std::vector<std::string> noted = kinds(sent_before);
  EXPECT_EQ(std::ranges::count(noted, "initial_sync_completed") + 1, std::ssize(noted)) << joined();
  for (std::size_t i = sent_before; i < sent().size(); ++i) {
    for (const char* run_target : {R"("target_id":"proj")", R"("target_id":"other")"}) {
      EXPECT_EQ(sent()[i].find(run_target), std::string::npos) << sent()[i];
    }
  }
  ASSERT_TRUE(quiet_cycle::kept_for(runtime(), "acme")) << joined();
  EXPECT_FALSE(runs_in_full());
}

}  // namespace
}  // namespace veltrix_lib::sync::target_run
