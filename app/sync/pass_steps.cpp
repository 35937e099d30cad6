/*
 * Provides the steps that synchronisation passes share: counting copies that had to be restored,
 * pausing targets that keep losing them, and running withdrawals under a hold with a limited
 * budget. Work happens inside a `PassHold`; once its budget is spent, `make_room` commits and
 * releases it and opens another, so references into one hold must not be carried into the next.
 * `finish_pass_run` then either ends the pass at its durable point or parks its events in the
 * `RunBatch`, from which `finish_deferred_passes` later builds the event groups.
 */
#include "app/sync/pass_steps.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "app/data/publication_writes.hpp"
#include "app/sync/log.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync {
namespace {

namespace kinds = ipc::dto::sync_events;
using veltrix::sync::Provider;

}  // namespace

void record_churn(SyncRuntime& runtime, Provider provider, std::string_view target_id,
                  const std::set<std::string>& restored, AutoPauseCandidates& candidates,
                  std::vector<kinds::SyncEvent>& events) {
  auto& counters = runtime.clone.churn_counters;
  const std::string provider_id(veltrix::sync::provider_id(provider));
  // Dropping the counters of copies absent from `restored` is what makes a count consecutive: a
  // copy restored three times and then left alone for one pass starts again at 1.
  std::erase_if(counters, [&](const auto& entry) {
    return entry.first.target_id == target_id && entry.first.provider == provider_id &&
           !restored.contains(entry.first.relative_path);
  });
  const bool global_auto = target_id == apply::kGlobalAutoTarget;
  for (const std::string& key : restored) {
    std::uint32_t& count = counters[ChurnKey{std::string(target_id), provider_id, key}];
    // The count stops at its maximum instead of wrapping to 0, from where it would climb through
    // the threshold again.
    if (count < UINT32_MAX) ++count;
    if (global_auto) {
      // Equality gives one event per streak: the fourth restoration in a row queues it, the fifth
      // does not. For other providers the global target's counts still grow, but raise nothing.
      if (provider == Provider::claude && count == kChurnAutoPauseThreshold) {
        events.push_back({kinds::GlobalTargetChurning{key, count}});
      }
    } else if (count >= kChurnAutoPauseThreshold) {
      // `try_emplace` leaves an existing entry alone, so the key kept is the first in set order,
      // or the one an earlier call put into the same map.
      candidates.try_emplace(std::string(target_id), key, count);
    }
  }
}

// Matches on the target id alone, so the counters of all providers go, whereas `forget_churn` is
// limited to one provider.
void forget_candidates_churn(SyncRuntime& runtime, const AutoPauseCandidates& candidates) {
  std::erase_if(runtime.clone.churn_counters,
                [&](const auto& entry) { return candidates.contains(entry.first.target_id); });
}

void forget_churn(SyncRuntime& runtime, Provider provider, const std::set<std::string>& target_ids) {
  const std::string_view provider_id = veltrix::sync::provider_id(provider);
  std::erase_if(runtime.clone.churn_counters, [&](const auto& entry) {
    return entry.first.provider == provider_id && target_ids.contains(entry.first.target_id);
  });
}

void pause_candidates(lib::App& app, ManagedSyncRuntime& runtime, const AutoPauseCandidates& candidates,
                      std::string_view who, std::string_view log_target, std::vector<kinds::SyncEvent>* queued) {
  if (candidates.empty()) return;
  std::filesystem::path targets_path;
  {
    // The lock is held just long enough to copy the path, so the registry writes below run without
    // it. If it cannot be had, no target is paused.
    auto held = runtime.lock();
    if (!held) return;
    targets_path = (*held)->targets_path;
  }
  for (const auto& [target_id, churned] : candidates) {
    auto paused = storage::set_target_paused(targets_path, target_id, true);
    if (!paused) {
      veltrix::platform::log_warn(log_target, "{} pass: could not pause target {}: {}", who, target_id,
                                  paused.error());
      // A failure on one target does not keep the remaining candidates from being paused.
      continue;
    }
    if (!*paused) continue;  // no longer registered
    kinds::SyncEvent event{kinds::TargetAutoPaused{target_id, churned.first, churned.second}};
    // With `queued` the caller decides when the event goes out; without it the event is logged and
    // emitted at once.
    if (queued != nullptr) {
      queued->push_back(std::move(event));
    } else {
      (void)log::log_and_emit(app, event);
    }
  }
}

ArtifactSyncSummary artifact_sync_summary(std::string_view context,
                                          const std::vector<repository_guard::PlanEntry>& entries) {
  ArtifactSyncSummary summary{std::string(context), {}, {}};
  for (const auto& [key, divergence] : entries) {
    auto artifact = scan::classify_source_path(context, key);
    if (!artifact) continue;
    if (divergence == veltrix::sync::FileDivergence::Synced) {
      // One entry that is not synced settles the whole artifact, whatever the order. For Synced,
      // another state, Synced on the same skill, the first inserts it into `synced`, the second
      // moves it to `others`, and the third is ignored here. The two sets therefore stay disjoint.
      if (!summary.others.contains(*artifact)) summary.synced.insert(std::move(*artifact));
    } else {
      summary.synced.erase(*artifact);
      summary.others.insert(std::move(*artifact));
    }
  }
  return summary;
}

void clear_settled_failures(DistributionOutcomes& outcomes, std::string_view target_id, std::string_view provider,
                            std::uint64_t outcome_seq, const ArtifactSyncSummary& summary) {
  // The predicate answers true for rows to keep. A row of another context goes only if its
  // artifact is synced; a row of this context also goes when its artifact has no entry in the
  // summary at all.
  outcomes.keep_failed_if(target_id, provider, outcome_seq, [&](const DistributionOutcome& row) {
    const veltrix::model::ArtifactId artifact = commands::artifact_id_from_dto(row.artifact_id);
    if (summary.synced.contains(artifact)) return false;
    return context_of_artifact(row.artifact_id) != summary.context || summary.others.contains(artifact);
  });
}

void commit_hold(const PassContext& pass, PassHold& hold, PassRun& run, apply::EffectContext& effects) {
  if (testing::before_hold_commit) testing::before_hold_commit();
  // Remembered so that the warning is logged only when this commit is the one that turned the
  // flag, not again for a run that had already failed.
  const bool failed_before = run.commit_failed;
  commit_pass_hold(pass.app, hold, run, &effects);
  if (run.commit_failed && !failed_before && !pass.commit_warning.empty()) {
    veltrix::platform::log_warn(pass.log_target, "{}{}", pass.commit_warning, run.commit_error);
  }
  if (pass.counters != nullptr) ++pass.counters->holds;
}

std::expected<bool, std::string> make_room(const PassContext& pass, PassRun& run, apply::EffectContext& effects,
                                           std::optional<PassHold>& hold, bool& cycled) {
  // `hold` must contain a hold on entry, as it is read without a test.
  if (hold->budget > 0) return true;
  // The commit needs the hold's contents, so it comes before the release, which takes the hold by
  // move. Resetting the optional right after means that both early returns below leave it empty.
  commit_hold(pass, *hold, run, effects);
  release_pass_hold(pass.app, std::move(*hold), run);
  hold.reset();
  if (testing::between_holds) testing::between_holds();
  auto opened = open_pass_hold(pass.app, pass.runtime, run);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return false;
  hold.emplace(std::move(**opened));
  cycled = true;
  return true;
}

std::expected<bool, std::string> run_withdrawal_stage(
    const PassContext& pass, PassRun& run, apply::EffectContext& effects, std::optional<PassHold>& hold,
    Provider provider, const std::vector<apply::DeleteCandidate>& candidates, bool automatic,
    const std::function<void(const pending_deletes::WithdrawalRun&)>& retries) {
  using pending_deletes::WithdrawMode;
  const auto records = withdrawal_records(pass.app);
  // The removals join the pass's batch: its durable point records them all at once.
  effects.defer_removals = true;
  // Built anew for each use, because the runtime, state and events it refers to belong to the hold
  // now open; a run kept from before `make_room` would point into a released hold.
  const auto run_in = [&](PassHold& open) {
    return pending_deletes::WithdrawalRun{pass.app, open.runtime(), *records, pass.context, pass.data_root,
                                          open.state, open.events, &effects};
  };
  const std::string_view provider_id = veltrix::sync::provider_id(provider);
  // Noted before the retries run. A deletion that a retry settles leaves the records but stays in
  // this set, so the plan does not take up the same copy again in this pass.
  std::set<WithdrawalCandidate> deferred;
  for (const auto& [key, deletion] : records->deferred_deletions) {
    if (key.context == pass.context && key.provider == provider_id) deferred.insert(key);
  }
  if (retries) retries(run_in(*hold));
  const bool busy = pr::write_in_flight(pass.app);
  const Provider providers[] = {provider};
  pending_deletes::WithdrawalPlan plan =
      pending_deletes::plan_withdrawals(run_in(*hold), candidates, deferred, busy, automatic, providers);
  bool cycled = false;
  // The plan outlives the holds, so the loop goes by row index and continues in the new hold where
  // the last one stopped. If no room can be made, the remaining rows are not run.
  for (std::size_t row = 0; row < plan.rows.size(); ++row) {
    auto room = make_room(pass, run, effects, hold, cycled);
    if (!room || !*room) return room;
    // The answer taken at planning holds while the same hold is open. After a release other work
    // may have started, so from then on it is asked per row.
    const bool writing = cycled ? pr::write_in_flight(pass.app) : busy;
    // A row uses one unit whatever is decided about it, even if its copy is kept.
    --hold->budget;
    pending_deletes::withdraw_row(plan, row, run_in(*hold),
                                  writing ? WithdrawMode::write_in_flight : WithdrawMode::decided);
  }
  return true;
}

void finish_pass_run(const PassContext& pass, PassRun& run, apply::EffectContext* effects) {
  if (pass.written != nullptr && effects != nullptr) {
    pass.written->insert(pass.written->end(), std::make_move_iterator(effects->written.begin()),
                         std::make_move_iterator(effects->written.end()));
    // The moved-from elements are still in the vector; without the clear, a later pass sharing
    // these effects would hand them over again.
    effects->written.clear();
  }
  // Counting must come before the events are moved into the batch or consumed by `finish_pass`.
  if (pass.counters != nullptr) {
    for (const kinds::SyncEvent& event : run.events) {
      if (std::holds_alternative<kinds::Pushed>(event.value)) ++pass.counters->copies_written;
      if (std::holds_alternative<kinds::OutputRemoved>(event.value)) ++pass.counters->copies_removed;
    }
    pass.counters->log_appends += run.events.size();
  }
  if (pass.run_batch != nullptr) {
    DeferredPass& deferred = pass.run_batch->passes.emplace_back();
    deferred.run.flavour = run.flavour;
    deferred.run.commit_failed = run.commit_failed;
    deferred.run.holds_lost = run.holds_lost;
    // Leaves `run.events` empty, so the events have one owner. `pauses` and `who` are not set here
    // and keep their defaults unless the caller fills them.
    deferred.run.events = std::exchange(run.events, {});
    deferred.commit_warning = pass.commit_warning;
    deferred.log_target = pass.log_target;
    return;
  }
  const bool failed_before = run.commit_failed;
  // Stays an empty function when there are no effects, which tells `finish_pass` that there is no
  // durable point to run.
  DurablePoint durable;
  if (effects != nullptr) {
    durable = [&pass, &run, effects]() -> std::expected<void, std::string> {
      bool wrote = false;
      // Read before the durable point runs, since it describes the batch as it was handed over.
      // The counters move only on success.
      const bool flushing = !effects->batch.empty();
      auto done = state_durable_point(pass.app, pass.runtime, *effects, &wrote, &run.clone_check)();
      if (pass.counters != nullptr && done) {
        if (flushing) ++pass.counters->flushes;
        if (wrote) ++pass.counters->commits;
      }
      return done;
    };
  }
  auto done = finish_pass(pass.app, run, durable);
  // A run whose hold commit had already failed is not warned about a second time.
  if (!done && !failed_before && !pass.commit_warning.empty()) {
    veltrix::platform::log_warn(pass.log_target, "{}{}", pass.commit_warning, done.error());
  }
}

std::vector<log::EventGroup> finish_deferred_passes(lib::App& app, ManagedSyncRuntime& runtime, RunBatch& batch,
                                                    const std::expected<void, std::string>& durable) {
  std::vector<log::EventGroup> groups;
  // Takes the passes out of the batch, so a second call finds none and cannot send their events
  // twice.
  for (DeferredPass& deferred : std::exchange(batch.passes, {})) {
    const bool failed_before = deferred.run.commit_failed;
    groups.push_back(carried_events(deferred.run, durable));
    if (!durable && !failed_before && !deferred.commit_warning.empty()) {
      veltrix::platform::log_warn(deferred.log_target, "{}{}", deferred.commit_warning, durable.error());
    }
    // A pass's pauses form a group of their own, placed after its carried events and before the
    // next pass's group.
    log::EventGroup paused{{}, true, false};
    pause_candidates(app, runtime, deferred.pauses, deferred.who, deferred.log_target, &paused.events);
    if (!paused.events.empty()) groups.push_back(std::move(paused));
  }
  return groups;
}

void add_phase_time(PassCounters* counters, std::string_view name, std::chrono::steady_clock::time_point since) {
  if (counters == nullptr) return;
  // A phase seen for the first time starts at zero, and repeated calls with the same name add up.
  counters->phases[std::string(name)] += std::chrono::steady_clock::now() - since;
}

}  // namespace veltrix_lib::sync
