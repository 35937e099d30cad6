#include "app/sync/target_run.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "app/data/publication_writes.hpp"
#include "app/git/runner.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/claude_pass.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/free_memory.hpp"
#include "app/sync/log.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/pass_steps.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/provider_pass.hpp"
#include "app/sync/provider_sync/confirmed_deletes.hpp"
#include "app/sync/quiet_cycle.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/source_reads.hpp"
#include "app/sync/state.hpp"
#include "app/sync/state_cache.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/sync/workspace_texts.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::target_run {
namespace {

namespace kinds = ipc::dto::sync_events;
using veltrix::model::ArtifactId;
using veltrix::sync::FileDivergence;
using veltrix::sync::Provider;

using target::is_folder;
using veltrix_lib::sync::PersistedTarget;

constexpr std::string_view kLogTarget = "veltrix_lib::sync::target_run";

// The artifacts the screened plan still knows, and those it met only as departures.
struct PlanArtifacts {
  std::set<ArtifactId> present;
  std::set<ArtifactId> departed;
};

PlanArtifacts plan_artifacts(std::string_view context, const ClaudePlan& plan) {
  std::set<ArtifactId> in_keys;
  for (const std::string& key : plan.keys) {
    if (auto artifact = scan::classify_source_path(context, key)) in_keys.insert(std::move(*artifact));
  }
  PlanArtifacts out{in_keys, {}};
  std::set<ArtifactId> held;
  std::set<ArtifactId> met;
  for (const auto& [key, divergence] : plan.entries) {
    auto artifact = scan::classify_source_path(context, key);
    if (!artifact) continue;
    if (plan.held.contains(key)) held.insert(*artifact);
    out.present.insert(*artifact);
    met.insert(std::move(*artifact));
  }
  for (const ArtifactId& artifact : met) {
    if (!in_keys.contains(artifact) && !held.contains(artifact)) out.departed.insert(artifact);
  }
  return out;
}

// The native layout's failed rows of the target recorded before the run began, of
// artifacts the run saw depart or that its context no longer has, are settled.
void drop_settled_rows(DistributionOutcomes& outcomes, std::string_view context, std::string_view target_id,
                       std::uint64_t counter, const PlanArtifacts& artifacts) {
  outcomes.keep_failed_if(target_id, "claude", counter, [&](const DistributionOutcome& row) {
    const ArtifactId artifact = commands::artifact_id_from_dto(row.artifact_id);
    if (artifacts.departed.contains(artifact)) return false;
    return context_of_artifact(row.artifact_id) != context || artifacts.present.contains(artifact);
  });
}

// A failure the report cannot carry: any failed copy but a refused source.
bool reports_failure(const kinds::SyncEvent& event) {
  if (const auto* failed = std::get_if<kinds::PushFailed>(&event.value)) return !failed->not_deployable;
  return std::holds_alternative<kinds::PullFailed>(event.value);
}

// The copies that failed for another reason than their source, from every layout's events.
void tally_failures(const std::vector<kinds::SyncEvent>& events, RunReport& report) {
  for (const kinds::SyncEvent& event : events) {
    if (const auto* failed = std::get_if<kinds::PushFailed>(&event.value); failed && !failed->not_deployable) {
      report.failed.push_back({failed->artifact_id, failed->provider, failed->error});
    } else if (const auto* pull = std::get_if<kinds::PullFailed>(&event.value)) {
      report.failed.push_back({pull->artifact_id, pull->provider, pull->error});
    }
  }
}

// The run's written copies and refused sources, from its native-layout events.
void tally(const std::vector<kinds::SyncEvent>& events, RunReport& report) {
  std::set<ArtifactId> refused;
  for (const kinds::SyncEvent& event : events) {
    if (std::holds_alternative<kinds::Pushed>(event.value)) ++report.copies_written;
    const auto* failed = std::get_if<kinds::PushFailed>(&event.value);
    if (failed == nullptr || !failed->not_deployable) continue;
    if (refused.insert(commands::artifact_id_from_dto(failed->artifact_id)).second) {
      report.not_deployable.push_back({failed->artifact_id, failed->error});
    }
  }
}

// Whether every event of the run told of a copy it wrote, and no pass paused a target.
bool only_writes(const RunBatch& batch, const std::vector<log::EventGroup>& groups,
                 const std::vector<kinds::SyncEvent>& events) {
  const auto written = [](const kinds::SyncEvent& event) { return std::holds_alternative<kinds::Pushed>(event.value); };
  return std::ranges::all_of(events, written) &&
         std::ranges::all_of(groups, [&](const log::EventGroup& group) { return std::ranges::all_of(group.events, written); }) &&
         std::ranges::all_of(batch.passes, [](const DeferredPass& done) { return done.pauses.empty(); });
}

// What the locked part of the run hands to the emission: its events, and the run's
// batch's durable point (the flush and the receipts; the state commit is the native
// layout's alone).
struct LockedOutcome {
  std::vector<kinds::SyncEvent> events;
  bool failed = false;
  std::expected<void, std::string> flushed;
  bool state_committed = false;
};

// Steps under one hold of the runtime mutex: the load, the screening and back-fill,
// the native-layout writes into the run's batch, the withdrawals, the batch made durable
// and the commit.
std::expected<LockedOutcome, std::string> run_locked(lib::App& app, ManagedSyncRuntime& runtime,
                                                     const std::filesystem::path& data_root, std::string_view context,
                                                     const apply::ActiveTarget& target, ClaudePlan plan,
                                                     fs::self_writes::RecentSelfWrites& self_writes,
                                                     std::uint64_t counter, apply::EffectContext& effects) {
  std::filesystem::path state_path;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    state_path = (*held)->state_path;
  }
  auto held = runtime.lock();
  if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
  SyncRuntime& locked = **held;
  // Only the target's native records are read, changed and put back: the layout touches
  // no other provider's, and at a first sync the passes' thousands are not copied.
  auto loaded = storage::load_target_state_checked(app, state_path, context, target.id,
                                                   veltrix::sync::TargetRecords::native_layout);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // What was loaded is known by its digest: a first sync's records are not held twice.
  const std::string loaded_digest = storage::state_digest(*loaded);
  veltrix::sync::SyncState state = std::move(*loaded);
  // Removed or moved since the run began: what its passes wrote there is taken back and
  // nothing more is written or recorded.
  auto still = apply::still_a_target(locked, context, target);
  if (!still) return std::unexpected(std::move(still.error()));
  if (!*still) {
    if (auto withdrawn = apply::withdraw_written(effects); !withdrawn) {
      veltrix::platform::log_warn(kLogTarget, "target {} left during its sync: {}", target.id, withdrawn.error());
    }
    return std::unexpected(std::string(kTargetLeft));
  }

  LockedOutcome out;
  std::vector<apply::DeleteCandidate> candidates;
  PlanArtifacts artifacts;
  {
    const ClaudePlan screened = repository_guard::check_provider_copies(locked, target.root, context, target.id,
                                                                        target.worktree_dirs, std::move(plan), state);
    // Only copies that already equal their source are recorded: a foreign file at a
    // copy's place must stay unowned, so the writer keeps it as a backup.
    claude_pass::record_synced_snapshots(context, target.id, screened, state);

    const auto view = repository_guard::repository_view(locked, target.root);
    const apply::TargetDiff diff{screened.entries, target.id,           target.root, context,
                                 data_root,        target.worktree_dirs, view.get()};
    // The native layout is the run's last to copy sources: each reading goes with its
    // copy, and those it did not copy before the commit and the log.
    apply::expect_copy_reads(data_root, context, screened.entries);
    apply::apply_target_diff(diff, {state, out.events, candidates, self_writes, effects});
    // The plan goes before the receipts are made: only its artifacts are needed after.
    artifacts = plan_artifacts(context, screened);
  }
  scan::forget_readings();
  // The readings and the plans are gone, and the commit's own peak comes next.
  if (!out.events.empty()) return_free_memory();

  const auto records = withdrawal_records(app);
  const pending_deletes::WithdrawalRun withdrawal{app, locked, *records, context, data_root, state, out.events};
  provider_sync::retry_confirmed_provider_deletes(Provider::claude, withdrawal, std::set<std::string>{target.id});
  pending_deletes::retry_deferred_claude_deletes(withdrawal, target.id);
  pending_deletes::withdraw_for_target(withdrawal, candidates);

  // No snapshot may become durable before the copy it describes: every layout's copies
  // are flushed and their receipts recorded at once, then the state follows.
  const bool receipts = !effects.batch.empty();
  out.flushed = storage::commit_batch_before_state(app, effects);
  if (testing::before_state_commit) testing::before_state_commit();
  std::expected<void, std::string> committed = out.flushed;
  if (committed && (receipts || storage::state_digest(state) != loaded_digest)) {
    committed = storage::commit_target_state_checked(app, state_path, context, target.id, std::move(state),
                                                     veltrix::sync::TargetRecords::native_layout);
    out.state_committed = true;
  }
  if (committed) {
    drop_settled_rows(locked.clone.outcomes, context, target.id, counter, artifacts);
  } else {
    fail_unrecorded_events(out.events, committed.error());
    out.failed = true;
  }
  for (const kinds::SyncEvent& event : out.events) out.failed = out.failed || reports_failure(event);
  return out;
}

// The target's own records, read from the state file the runtime names.
std::expected<veltrix::sync::SyncState, std::string> own_records(lib::App& app, ManagedSyncRuntime& runtime,
                                                                 std::string_view context, std::string_view target_id) {
  std::filesystem::path state_path;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    state_path = (*held)->state_path;
  }
  return storage::load_target_state_checked(app, state_path, context, target_id);
}

}  // namespace

std::expected<PreparedScan, std::string> prepare_scan(lib::App& app, ManagedSyncRuntime& runtime,
                                                      const std::filesystem::path& data_root, std::string_view context,
                                                      std::string_view target_id, const std::filesystem::path& root,
                                                      const std::vector<std::string>& worktree_dirs) {
  auto scan = repository_guard::scan_target_sources(data_root, context);
  if (!scan) return std::unexpected(std::move(scan.error()));
  // The plan reads only the target's own records.
  auto state = own_records(app, runtime, context, target_id);
  if (!state) return std::unexpected(std::move(state.error()));
  Refusals refusals = std::move(scan->refusals);
  // The plan is the scan's only one: it takes the sources rather than a copy of them.
  auto plan = build_claude_plan(std::move(*scan), *state, context, target_id, root, worktree_dirs);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return PreparedScan{std::move(*state), std::move(*plan), std::move(refusals)};
}

std::expected<RunReport, std::string> sync_target_once(lib::App& app, ManagedSyncRuntime& runtime,
                                                    const std::filesystem::path& data_root, std::string_view context,
                                                    std::string_view target_id, const std::filesystem::path& root,
                                                    fs::self_writes::RecentSelfWrites& self_writes,
                                                    const std::vector<std::string>& worktree_dirs) {
  if (testing::before_run) testing::before_run();
  if (!integration::ownership_notice_seen(app)) return RunReport{RunEnd::before_notice, 0, {}, {}};
  std::uint64_t counter = 0;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    counter = (*held)->clone.outcomes.counter();
  }
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    if ((*held)->clone.migration_unfinished) return std::unexpected(std::string(kProfileNotMigrated));
  }
  profile_migration::place_target_copies(runtime);
  if (pr::write_in_flight(app)) return std::unexpected(std::string(kPullInFlight));
  if (target_id != apply::kGlobalAutoTarget && !is_folder(root)) return std::unexpected(std::string(kRootMissing));
  // A target stored before its folder was refused, or whose `.claude` link now leads
  // where no copy may go, is never written; the writer would refuse each copy alike.
  if (auto placed = apply::check_target_place(root, data_root, target_id == apply::kGlobalAutoTarget); !placed) {
    return std::unexpected(std::string(kNotWritable) + placed.error());
  }

  const apply::ActiveTarget target{std::string(target_id), root, worktree_dirs};
  // Nothing the run reads changed since a pass that found nothing to do: it would do nothing.
  quiet_cycle::Begun begun = quiet_cycle::begin_run(app, runtime, data_root, context, target);
  if (begun.skip) {
    auto completed = log::log_and_emit(app, {kinds::CycleCompleted{}});
    if (!completed) return std::unexpected(std::move(completed.error()));
    return RunReport{RunEnd::completed, 0, {}, {}, std::move(begun.refusals)};
  }

  // Every source is read once for the planning, the screening and all three layouts,
  // as a poller cycle reads it.
  const scan::SourceReadScope one_reading(workspace_texts::mounted(app));
  auto prepared = prepare_scan(app, runtime, data_root, context, target_id, root, worktree_dirs);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The provider passes take the plan in a list: it moves there rather than being copied.
  std::vector<TargetPlan> plans;
  plans.push_back(TargetPlan{&target, std::move(prepared->plan)});
  const ClaudePlan& plan = plans.front().plan;

  const std::vector<repository_guard::RunTarget> guarded{{std::string(target_id), root, plan.sources}};
  if (!repository_guard::guard_after_run(app, runtime, git::GitRunner(), context, guarded, prepared->state).empty()) {
    std::string error;
    if (auto held = runtime.lock()) {
      const auto& statuses = (*held)->clone.repository_status;
      if (auto found = statuses.find(std::string(target_id)); found != statuses.end() && found->second.error) {
        error = *found->second.error;
      }
    }
    return std::unexpected(std::string(kRepositoryNotPrepared) + error);
  }

  // Every layout writes into the run's one batch: its copies are flushed once and their
  // receipts recorded in one journal record, and each pass's events wait for that point.
  std::optional<apply::EffectContext> made;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    auto effects = apply::effect_context(app, (*held)->state_path);
    if (!effects) return std::unexpected(std::move(effects.error()));
    made.emplace(std::move(*effects));
  }
  apply::EffectContext& effects = *made;
  const storage::UnflushedWrites unflushed(app, effects);
  RunBatch batch{effects, {}};

  PassCounters counters;
  // The provider passes choose the copies to look at from the same reading of the
  // target's records; each hold's own reading decides.
  PassContext pass{app, runtime, data_root, context, self_writes, counter, &counters, &prepared->state, {}};
  pass.run_batch = &batch;
  bool failed = provider_pass::run_provider_pass(Provider::codex, pass, plans, provider_pass::PassMode::manual);
  failed = provider_pass::run_provider_pass(Provider::antigravity, pass, plans, provider_pass::PassMode::manual) ||
           failed;

  // A run that wrote keeps its look only through `finish_written_run`: the provider
  // passes' copies wait in the run's batch.
  const bool wrote = failed || counters.copies_written != 0 || !effects.batch.empty();
  if (testing::before_native_layout) testing::before_native_layout();
  // The provider passes' plans and readings are gone before the native layout takes its own.
  if (wrote) return_free_memory();
  // The native layout is the plan's last reader.
  auto locked = run_locked(app, runtime, data_root, context, target, std::move(plans.front().plan), self_writes,
                           counter, effects);
  // The provider passes' durable point: the run's flush, or, when the native layout
  // committed no state or never reached its commit, the cached state made durable.
  std::expected<void, std::string> durable = locked ? locked->flushed : std::expected<void, std::string>();
  // The passes' copies of a target that left were taken back: none of them is reported written.
  if (!locked && locked.error() == kTargetLeft) durable = std::unexpected(locked.error());
  const bool sent_by_passes = std::ranges::any_of(
      batch.passes, [](const DeferredPass& done) { return !done.run.events.empty() || !done.pauses.empty(); });
  if (!batch.passes.empty() && durable && !(locked && locked->state_committed)) {
    durable = state_durable_point(app, runtime, effects)();
  }
  std::vector<log::EventGroup> groups = finish_deferred_passes(app, runtime, batch, durable);
  if (!locked) {
    (void)log::log_and_emit_groups(app, std::move(groups));
    return std::unexpected(std::move(locked.error()));
  }
  failed = failed || locked->failed || !durable;
  RunReport report{RunEnd::completed, counters.copies_written, {}, {}, prepared->refusals};
  tally(locked->events, report);
  for (const log::EventGroup& group : groups) tally_failures(group.events, report);
  tally_failures(locked->events, report);
  const bool quiet = !wrote && !sent_by_passes && locked->events.empty();
  if (!failed && quiet) {
    quiet_cycle::finish_run(app, runtime, data_root, context, target, std::move(begun), prepared->refusals);
  }
  // Its look is taken again once the events are sent: a first sync's thousands of events
  // are gone before the second look is made.
  const bool keep_written = !failed && !quiet && only_writes(batch, groups, locked->events);

  // The passes' events, the native layout's, the cycle's close and a target's first
  // completed run leave in one append of the log, in that order; only the native
  // layout's and the close's failed sends fail the run.
  groups.push_back(log::EventGroup{std::move(locked->events), true, true});
  groups.push_back(log::EventGroup{{SyncEvent{kinds::CycleCompleted{}}}, true, true});
  if (!failed && SyncRuntime::note_first_report(runtime, target_id)) {
    groups.push_back(log::EventGroup{{SyncEvent{kinds::InitialSyncCompleted{std::string(target_id)}}}, true, false});
  }
  auto emitted = log::log_and_emit_groups(app, std::move(groups));
  if (keep_written) {
    quiet_cycle::finish_written_run(app, runtime, data_root, context, target, std::move(begun), effects.written,
                                    prepared->refusals);
  }
  // A run that wrote planned over helper threads' arenas: their free pages go back before
  // the next target's run takes fresh ones on other threads.
  if (wrote) return_free_memory();
  if (!emitted) return std::unexpected(std::move(emitted.error()));
  if (failed && report.failed.empty()) return std::unexpected(std::string(kNotDistributed));
  return report;
}

std::expected<TargetStanding, std::string> target_standing(
    lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
    std::string_view target_id, const Refusals* judged) {
  std::filesystem::path state_path;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    state_path = (*held)->state_path;
  }
  TargetStanding standing;
  // Read where the state is kept: a large target's records are counted, not copied.
  const auto records_of = [&](const veltrix::sync::SyncState& state) -> const veltrix::sync::TargetSyncState* {
    const auto entry = state.contexts.find(std::string(context));
    if (entry == state.contexts.end()) return nullptr;
    const auto found = entry->second.targets.find(std::string(target_id));
    return found == entry->second.targets.end() ? nullptr : &found->second;
  };
  auto counted = storage::read_sync_state_checked(app, state_path, [&](const veltrix::sync::SyncState& state) {
    const veltrix::sync::TargetSyncState* records = records_of(state);
    if (records == nullptr) return;
    standing.copies_in_place = records->files.size();
    for (const auto& [provider, files] : records->provider_files) standing.copies_in_place += files.size();
  });
  if (!counted) return std::unexpected(std::move(counted.error()));
  // A run's own verdicts answer for the sources it just judged, or that its look vouched
  // for; otherwise the scan's kept verdicts answer while the sources are the ones judged.
  std::optional<repository_guard::TargetScan> scan;
  if (judged == nullptr) {
    auto scanned = repository_guard::scan_target_sources(data_root, context);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    scan = std::move(*scanned);
    judged = &scan->refusals;
  }
  if (judged->empty()) return standing;
  auto read = storage::read_sync_state_checked(app, state_path, [&](const veltrix::sync::SyncState& state) {
    std::set<ArtifactId> refused;
    for (const auto& [key, refusal] : *judged) {
      auto artifact = scan::classify_source_path(context, key);
      if (!artifact || refused.contains(*artifact)) continue;
      const ipc::dto::ArtifactIdDto id = commands::artifact_id_to_dto(*artifact);
      standing.not_deployable.push_back({id, state::refusal_for_target(state, context, target_id, id, refusal)});
      refused.insert(std::move(*artifact));
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return standing;
}

}  // namespace veltrix_lib::sync::target_run
