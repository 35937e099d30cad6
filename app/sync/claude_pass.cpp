/*
 * Carries out one context's prepared plans for a list of targets while a pass hold gives access to
 * the sync state. Control runs in a fixed order: open the hold, screen the plans, record snapshots
 * and summaries, write in budgeted batches, run the withdrawals, commit, release, then log and
 * pause. Events gather in the hold, while delete candidates, restored keys and refused keys are
 * collected beside it for the later stages. A list of refusal notices in the runtime outlives the
 * pass, so a source that stays refused is reported once. A separate entry point turns a failure in
 * preparation into one event per artifact.
 */
#include "app/sync/claude_pass.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "app/lib/util.hpp"
#include "app/sync/log.hpp"
#include "app/sync/ordered_seek.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/source_reads.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::claude_pass {
namespace {

namespace kinds = ipc::dto::sync_events;
using repository_guard::PlanEntry;
using veltrix::sync::FileDivergence;
using veltrix::sync::Provider;

// Writes one batch of a target's entries inside the hold; a source the pass refuses
// to install is noted in `refused` and its failure sent only when it is new.
std::set<std::string> apply_batch(const PassContext& pass, const apply::ActiveTarget& target,
                                  const std::vector<PlanEntry>& entries, PassHold& hold,
                                  apply::EffectContext& effects, std::vector<apply::DeleteCandidate>& candidates,
                                  std::set<std::string>& refused) {
  // The diff below borrows this view through a raw pointer, so the view has to live until the
  // entries are applied.
  const auto view = repository_guard::repository_view(hold.runtime(), target.root);
  const apply::TargetDiff diff{entries,        target.id,           target.root, pass.context,
                               pass.data_root, target.worktree_dirs, view.get()};
  // Marks where this batch's events begin, so the filter at the end leaves earlier ones alone:
  // with 5 events before and 3 added, only indexes 5 to 7 are examined.
  const std::size_t before = hold.events.size();
  std::set<std::string> written =
      apply::apply_target_diff(diff, {hold.state, hold.events, candidates, pass.self_writes, effects});

  // The source reader's refusal, as the diff application words it; worded only once a
  // batch has a failure to match.
  std::vector<std::pair<std::string, const std::string*>> refusals;
  // The stored key pointers refer into `entries`, which outlives this call. The text built here
  // must match the wording of the diff application exactly, or a repeated refusal is no longer
  // recognised and is sent again.
  const auto worded = [&]() -> const auto& {
    if (refusals.empty()) {
      refusals.reserve(entries.size());
      for (const auto& [key, divergence] : entries) {
        const auto source = pass.data_root / "contexts" / std::string(pass.context) / key;
        refusals.emplace_back("read " + source.string() + ": ", &key);
      }
    }
    return refusals;
  };
  auto& notices = hold.runtime().clone.refused_source_notices;
  const auto repeated = [&](const kinds::SyncEvent& event) {
    const auto* failed = std::get_if<kinds::PushFailed>(&event.value);
    if (failed == nullptr) return false;
    const auto& known = worded();
    // The ": " that ends each prefix keeps a key such as "a" from matching a failure for "a.md".
    const auto found = std::ranges::find_if(known, [&](const auto& r) { return failed->error.starts_with(r.first); });
    if (found == known.end()) return false;
    // Noted before the repeat check, because a refusal that is already known still counts as met
    // in this pass. Otherwise end_refusals would drop its notice and the next pass would report it
    // anew.
    refused.insert(*found->second);
    // The insert succeeds the first time, giving false, so the event stays. Later the notice is
    // already there, the result is true and the event is removed.
    return !notices.insert(RefusedSourceKey{std::string(pass.context), target.id, *found->second}).second;
  };
  const auto kept = std::remove_if(hold.events.begin() + static_cast<std::ptrdiff_t>(before), hold.events.end(), repeated);
  hold.events.erase(kept, hold.events.end());
  return written;
}

// The refusals of a target that this pass no longer met have ended.
void end_refusals(SyncRuntime& runtime, std::string_view context, std::string_view target_id,
                  const std::set<std::string>& refused) {
  // Once its notice is erased, a source that is refused again later counts as new and is reported
  // again.
  std::erase_if(runtime.clone.refused_source_notices, [&](const RefusedSourceKey& key) {
    return key.context == context && key.target_id == target_id && !refused.contains(key.relative_path);
  });
}

}  // namespace

// Refreshes the recorded hashes and times of entries found Synced. Held keys and keys lacking an
// observation on either side are passed over, leaving whatever record they had.
void record_synced_snapshots(std::string_view context, std::string_view target_id, const ClaudePlan& plan,
                             veltrix::sync::SyncState& state) {
  // The entries come in key order, as the maps keep theirs.
  OrderedSeek source_at(plan.sources);
  OrderedSeek copy_at(plan.copies);
  for (const auto& [key, divergence] : plan.entries) {
    if (divergence != FileDivergence::Synced || plan.held.contains(key)) continue;
    const auto source = source_at.find(key);
    const auto copy = copy_at.find(key);
    if (source == plan.sources.end() || copy == plan.copies.end()) continue;
    const veltrix::sync::FileSyncSnapshot* recorded = state.file_snapshot(context, target_id, std::nullopt, key);
    // Only the hashes decide. A file whose modified time moved but whose content did not keeps its
    // old record, so the state is not rewritten for nothing.
    if (recorded != nullptr && recorded->data_hash == source->second.hash &&
        recorded->target_hash == copy->second.hash) {
      continue;
    }
    // Copied out before the put, since `recorded` points into the state that the put changes. The
    // new snapshot keeps the parent of the old one.
    std::optional<veltrix::sync::CopyParent> parent;
    if (recorded != nullptr) parent = recorded->parent;
    state.put_file_snapshot(context, target_id, std::nullopt, key,
                            veltrix::sync::FileSyncSnapshot{util::now_rfc3339(), source->second.modified,
                                                            source->second.hash, copy->second.modified,
                                                            copy->second.hash, std::move(parent)});
  }
}

// Consumes the plans: after screening, only the `target` of each element is still read. Every
// stage relies on `targets`, `screened` and `summaries` sharing the same index.
void run_claude_pass(const PassContext& pass, std::vector<TargetPlan>&& targets) {
  PassRun run;
  run.generation = pass.generation;
  // The pass and its retried removals change only its context's records.
  run.scope.emplace(storage::StateScope{std::string(pass.context), {}, true});
  // The scope must name all targets before the hold is opened with it.
  for (const TargetPlan& planned : targets) run.scope->targets.insert(planned.target->id);
  auto opened = open_pass_hold(pass.app, pass.runtime, run);
  if (!opened) {
    veltrix::platform::log_warn(kLogTarget, "claude pass stopped: {}", opened.error());
    return;
  }
  // An empty result without an error ends the pass quietly.
  if (!*opened) return;
  std::optional<PassHold> hold(std::move(**opened));
  auto effects = apply::effect_context(pass.app, hold->runtime().state_path);
  if (!effects) {
    veltrix::platform::log_warn(kLogTarget, "claude pass: {}", effects.error());
    return;  // the hold goes uncommitted
  }
  const storage::UnflushedWrites unflushed(pass.app, *effects);

  std::vector<ClaudePlan> screened;
  screened.reserve(targets.size());
  for (TargetPlan& planned : targets) {
    const apply::ActiveTarget& target = *planned.target;
    screened.push_back(repository_guard::check_provider_copies(hold->runtime(), target.root, pass.context, target.id,
                                                               target.worktree_dirs, std::move(planned.plan),
                                                               hold->state));
  }
  // The screened plans' last readers are the snapshots, the summaries and the split
  // below: each goes before its target's writes.
  std::vector<ArtifactSyncSummary> summaries;
  summaries.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    record_synced_snapshots(pass.context, targets[i].target->id, screened[i], hold->state);
    // Taken while the entries are still whole, because the write loop moves them out and the
    // summaries are needed after the commit.
    summaries.push_back(artifact_sync_summary(pass.context, screened[i].entries));
  }

  // The pass is the cycle's last to copy sources: a reading goes with its last copy.
  for (const ClaudePlan& plan : screened) apply::expect_copy_reads(pass.data_root, pass.context, plan.entries);

  // Counts writes and deletes alike: 3 Synced entries, 2 writes and 1 OutboundDelete give 3 units.
  std::size_t units = 0;
  for (const ClaudePlan& plan : screened) {
    units += static_cast<std::size_t>(std::ranges::count_if(
        plan.entries, [](const PlanEntry& entry) { return entry.second != FileDivergence::Synced; }));
  }
  expect_units(run, *effects, units);

  std::vector<apply::DeleteCandidate> candidates;
  AutoPauseCandidates pauses;
  // Shared exit for a stage that failed or gave no room. Only a failure is logged, but the run is
  // finished in both cases, and the final commit, the log and the pauses are skipped.
  const auto stopped = [&](const std::expected<bool, std::string>& room) {
    if (!room) veltrix::platform::log_warn(kLogTarget, "claude pass stopped: {}", room.error());
    finish_pass_run(pass, run, &*effects);
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const apply::ActiveTarget& target = *targets[i].target;
    std::vector<PlanEntry> writes;
    std::vector<PlanEntry> deletes;
    for (PlanEntry& entry : screened[i].entries) {
      if (entry.second == FileDivergence::Synced) continue;
      (entry.second == FileDivergence::OutboundDelete ? deletes : writes).push_back(std::move(entry));
    }
    screened[i] = {};
    std::set<std::string> restored;
    std::set<std::string> refused;
    // A deleted source only becomes a candidate here; its row is the unit of work.
    if (!deletes.empty()) apply_batch(pass, target, deletes, *hold, *effects, candidates, refused);
    // make_room is given the optional itself, so nothing taken from `*hold` is kept across rounds.
    // It must leave a budget above zero for the loop to advance. With 120 writes and 50 units
    // available each round, the batches are 50, 50 and 20.
    for (std::size_t done = 0; done < writes.size();) {
      bool cycled = false;
      auto room = make_room(pass, run, *effects, hold, cycled);
      if (!room || !*room) return stopped(room);
      const std::size_t n = std::min(hold->budget, writes.size() - done);
      hold->budget -= n;
      const std::vector<PlanEntry> batch(writes.begin() + static_cast<std::ptrdiff_t>(done),
                                         writes.begin() + static_cast<std::ptrdiff_t>(done + n));
      // A first write restores nothing: only a copy placed before can have been changed.
      std::set<std::string> placed;
      // Looked up before the batch runs, as applying it is handed the same state and could add the
      // record being tested for.
      for (const auto& [key, divergence] : batch) {
        if (hold->state.file_snapshot(pass.context, target.id, std::nullopt, key) != nullptr) placed.insert(key);
      }
      for (const std::string& key : apply_batch(pass, target, batch, *hold, *effects, candidates, refused)) {
        if (placed.contains(key)) restored.insert(key);
      }
      done += n;
    }
    // Runs once after the last batch, when `refused` covers the whole target. Run per batch, it
    // would end refusals met in the other batches. A stopped pass does not get here and keeps its
    // notices.
    end_refusals(hold->runtime(), pass.context, target.id, refused);
    record_churn(hold->runtime(), Provider::claude, target.id, restored, pauses, hold->events);
  }
  forget_candidates_churn(hold->runtime(), pauses);
  // The native layout is the cycle's last to copy sources: their readings go before the
  // commit and the log, which need memory of their own.
  scan::forget_readings();

  // Takes the candidates of all targets together, so it has to follow the last target's deletes.
  auto withdrawn = run_withdrawal_stage(pass, run, *effects, hold, Provider::claude, candidates, true,
                                        [](const pending_deletes::WithdrawalRun& retry) {
                                          pending_deletes::retry_deferred_claude_deletes(retry, std::nullopt);
                                        });
  if (!withdrawn || !*withdrawn) return stopped(withdrawn);

  commit_hold(pass, *hold, run, *effects);
  // Without a commit the pass's results do not count: no target is paused, the churn of every
  // target is forgotten and earlier failures stay listed.
  if (run.commit_failed) {
    pauses.clear();
    std::set<std::string> ids;
    for (const TargetPlan& planned : targets) ids.insert(planned.target->id);
    forget_churn(hold->runtime(), Provider::claude, ids);
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      clear_settled_failures(hold->runtime().clone.outcomes, targets[i].target->id, "claude", pass.outcome_seq,
                             summaries[i]);
    }
  }
  // The hold is moved from here, so nothing below may read through it. The reset destroys what is
  // left before the run is finished.
  release_pass_hold(pass.app, std::move(*hold), run);
  hold.reset();
  finish_pass_run(pass, run, &*effects);

  for (const TargetPlan& planned : targets) SyncRuntime::log_once_per_target(pass.app, pass.runtime, planned.target->id);
  // `pauses` is empty after a failed commit, so nothing is paused then.
  pause_candidates(pass.app, pass.runtime, pauses, "claude", kLogTarget);
}

// Copies the list because the other overload uses up the plans. A named vector lands here, and a
// caller that no longer needs its plans can pass it with std::move.
void run_claude_pass(const PassContext& pass, const std::vector<TargetPlan>& targets) {
  run_claude_pass(pass, std::vector<TargetPlan>(targets));
}

// Reports the same error for each artifact the target could have been sent. If neither the scan
// nor the state can be read, there are no keys and thus no failure events.
void report_preparation_failure(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                                std::string_view context, std::string_view target_id, std::string_view error) {
  veltrix::sync::KeySet keys;
  if (auto scanned = scan::scan_context_dir(data_root, context)) {
    for (const auto& [key, observation] : scanned->sources) keys.insert(key);
  }
  // Adds recorded sources that may no longer be on disk. With a and b scanned and b and c
  // recorded, the keys are a, b and c.
  if (auto state = SyncRuntime::load_state(app, runtime)) {
    for (const auto& [key, snapshot] : state->iter_sources(context, target_id).files) keys.insert(key);
  }
  std::vector<kinds::SyncEvent> events;
  for (const std::string& key : keys) {
    const auto artifact = scan::classify_source_path(context, key);
    // A path that does not classify as an artifact has no id to report under.
    if (!artifact) continue;
    events.push_back({kinds::PushFailed{std::string(target_id), commands::artifact_id_to_dto(*artifact),
                                        std::string(error), true, std::nullopt}});
  }
  (void)log::log_and_emit_all(app, std::move(events));
}

}  // namespace veltrix_lib::sync::claude_pass
