#include "app/sync/provider_pass.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "app/sync/ordered_seek.hpp"
#include "app/sync/provider_sync/classify.hpp"
#include "app/sync/provider_sync/codex_checks.hpp"
#include "app/sync/provider_sync/confirmed_deletes.hpp"
#include "app/sync/provider_sync/distribute.hpp"
#include "app/sync/provider_sync/observe.hpp"
#include "app/sync/provider_sync/skipped_notices.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::provider_pass {
namespace {

using repository_guard::PlanEntry;
using veltrix::sync::FileDivergence;
using veltrix::sync::ObservationMap;
using veltrix::sync::Provider;
using veltrix::sync::SnapshotMap;

// The repository's screening of one target's entries by the root's `view`: without a
// view every entry stays. The first screening of a pass replaces the target's published
// and leftover paths of this layout, a batch's adds to them.
std::vector<PlanEntry> guard_provider_copies(PassHold& hold, const repository_guard::RepositoryView* view,
                                             Provider provider, std::string_view context,
                                             const apply::ActiveTarget& target, std::vector<PlanEntry> entries,
                                             const ObservationMap& observations, bool add) {
  if (view == nullptr) return entries;
  repository_guard::CopyPartition partition =
      repository_guard::partition_copies(view, provider, context, target.id, entries, observations, hold.state);
  repository_guard::record_repository_paths(hold.runtime(), target.id, provider, partition, add);
  return std::move(partition.kept);
}

// The provider's snapshots of the target in the state itself; null when none.
const SnapshotMap* recorded_snapshots(const veltrix::sync::SyncState& state, Provider provider,
                                      std::string_view context, std::string_view target_id) {
  const auto in_context = state.contexts.find(std::string(context));
  if (in_context == state.contexts.end()) return nullptr;
  const auto in_target = in_context->second.targets.find(std::string(target_id));
  if (in_target == in_context->second.targets.end()) return nullptr;
  const auto files = in_target->second.provider_files.find(std::string(veltrix::sync::provider_id(provider)));
  if (files == in_target->second.provider_files.end()) return nullptr;
  return &files->second;
}

const SnapshotMap kNoSnapshots;

// `recorded` without the plan's skipped keys: `recorded` itself when the plan skips
// none of them, else the copy made in `kept`.
const SnapshotMap& unskipped_snapshots(const provider_sync::ProviderPlan& plan, const SnapshotMap* recorded,
                                       std::optional<SnapshotMap>& kept) {
  if (recorded == nullptr) return kNoSnapshots;
  const bool skips = std::ranges::any_of(plan.skipped, [&](const auto& skipped) {
    return recorded->contains(skipped.first);
  });
  if (!skips) return *recorded;
  return kept.emplace(provider_sync::exclude_skipped_snapshots(plan, *recorded));
}

// The snapshots of `keys` in `recorded`, but those of the `skipped` keys.
SnapshotMap batch_snapshots(const SnapshotMap* recorded, const veltrix::sync::KeySet& keys,
                            const veltrix::sync::KeySet& skipped) {
  SnapshotMap picked;
  if (recorded == nullptr) return picked;
  for (const std::string& key : keys) {
    if (skipped.contains(key)) continue;
    if (const auto found = recorded->find(key); found != recorded->end()) picked.insert(*found);
  }
  return picked;
}

// Lets go of the translated texts of `keys`, which no later write of the pass needs.
// Only a plan holding texts is changed: the kept plans are copies without them, so a
// plan another pass may be reading holds none and is left as it is.
void release_texts(provider_sync::ProviderPlan& plan, const veltrix::sync::KeySet& keys) {
  for (const std::string& key : keys) {
    const auto found = plan.planned.find(key);
    if (found != plan.planned.end() && !found->second.content.empty()) found->second.content = veltrix::SharedText();
  }
}

// What the classification keeps of one target for its holds: the keys needing work.
struct TargetWork {
  std::vector<std::string> keys;
  ArtifactSyncSummary summary;
};

}  // namespace

std::vector<std::string> keys_needing_work(const std::vector<PlanEntry>& entries,
                                           const provider_sync::ProviderPlan& plan, const SnapshotMap& snapshots,
                                           const ObservationMap& observations) {
  // The entries come in key order, as the maps keep theirs.
  OrderedSeek observed_at(observations);
  OrderedSeek recorded_at(snapshots);
  OrderedSeek planned_at(plan.planned);
  std::vector<std::string> keys;
  for (const auto& [key, divergence] : entries) {
    if (divergence == FileDivergence::Synced) {
      const auto observed = observed_at.find(key);
      const auto recorded = recorded_at.find(key);
      const auto planned = planned_at.find(key);
      if (observed != observations.end() && recorded != snapshots.end() && planned != plan.planned.end() &&
          recorded->second.data_hash == planned->second.content_hash &&
          recorded->second.target_hash == observed->second.hash) {
        continue;
      }
    }
    keys.push_back(key);
  }
  return keys;
}

bool run_provider_pass(Provider provider, const PassContext& outer, const std::vector<TargetPlan>& targets,
                       PassMode mode) {
  if (targets.empty()) return false;
  const std::string who(veltrix::sync::provider_id(provider));
  PassContext pass = outer;
  pass.commit_warning = "provider pass: save_state failed: ";
  pass.log_target = kLogTarget;

  {
    auto held = pass.runtime.lock();
    if (!held) return true;
    if ((*held)->paused_all) return false;
  }
  // The runtime's translations are copied only for a plan that is not kept.
  std::optional<provider_sync::AgentTranslationCache> cache;
  const auto forked = [&]() -> provider_sync::AgentTranslationCache* {
    if (!cache) {
      auto held = pass.runtime.lock();
      if (!held) return nullptr;
      cache = (*held)->clone.translations.fork(provider, pass.context);
    }
    return &*cache;
  };

  // Planned without the lock; targets with equal sources share one plan.
  std::vector<std::shared_ptr<const provider_sync::ProviderPlan>> plans;
  std::vector<std::size_t> plan_of;
  // The plans made here (none for a kept one), whose texts go once their last target
  // wrote them; a kept plan holds none.
  std::vector<provider_sync::ProviderPlan*> made_here;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& sources = targets[i].plan.sources;
    std::size_t same = 0;
    while (same < i && targets[same].plan.sources != sources) ++same;
    if (same < i) {
      plan_of.push_back(plan_of[same]);
      continue;
    }
    plan_of.push_back(plans.size());
    std::optional<provider_sync::PlanBasis> basis;
    if (pass.scan != nullptr) basis.emplace(pass.scan->seen, pass.scan->kept_memories);
    if (basis) {
      if (auto kept =
              provider_sync::kept_provider_plan(provider, pass.data_root, pass.context, sources, *basis)) {
        plans.push_back(std::move(kept));
        made_here.push_back(nullptr);
        continue;
      }
    }
    provider_sync::AgentTranslationCache* translations = forked();
    if (translations == nullptr) return true;
    auto fresh = std::make_shared<provider_sync::ProviderPlan>(
        provider_sync::plan_provider_copies(provider, *translations, pass.data_root, pass.context, sources));
    made_here.push_back(fresh.get());
    plans.push_back(std::move(fresh));
    if (basis) {
      provider_sync::keep_provider_plan(provider, pass.data_root, pass.context, sources, *basis, plans.back());
    }
  }

  // The recorded copies only widen what is looked at now: the hold's own reading of the
  // state classifies, and a copy recorded since is looked at again in its batch.
  std::optional<veltrix::sync::SyncState> loaded;
  if (pass.planned_state == nullptr) {
    auto read = SyncRuntime::load_state(pass.app, pass.runtime);
    if (pass.counters != nullptr) ++pass.counters->state_loads;
    if (!read) {
      veltrix::platform::log_warn(kLogTarget, "{} pass: load_state failed: {}", who, read.error());
      return true;
    }
    loaded = std::move(*read);
  }
  const veltrix::sync::SyncState& state = loaded ? *loaded : *pass.planned_state;
  // The snapshots are read where the state keeps them; a plan that skips a recorded key
  // gets a copy without it.
  std::vector<std::optional<SnapshotMap>> unskipped(targets.size());
  std::vector<provider_sync::ObservationItem> items;
  items.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const provider_sync::ProviderPlan& plan = *plans[plan_of[i]];
    const SnapshotMap& recorded =
        unskipped_snapshots(plan, recorded_snapshots(state, provider, pass.context, targets[i].target->id),
                            unskipped[i]);
    items.push_back({&targets[i].target->root, &plan, &recorded});
  }
  std::vector<ObservationMap> observed = provider_sync::observe_pass_targets(provider, items, pass.context);
  items.clear();
  unskipped.clear();
  if (pass.counters != nullptr) {
    for (const ObservationMap& copies : observed) pass.counters->copies_read += copies.size();
  }

  PassRun run;
  run.flavour = PassRun::Flavour::provider;
  run.generation = pass.generation;
  // A manual pass changes only its own targets' records; the poller's, with its retried
  // removals, only its context's.
  run.scope.emplace(storage::StateScope{std::string(pass.context), {}, mode == PassMode::automatic});
  if (mode == PassMode::manual) run.hold_budget = kRunHoldBudget;
  for (const TargetPlan& planned : targets) run.scope->targets.insert(planned.target->id);
  auto opened = open_pass_hold(pass.app, pass.runtime, run);
  if (!opened) {
    veltrix::platform::log_warn(kLogTarget, "provider pass stopped: {}", opened.error());
    return true;
  }
  if (!*opened) return false;
  std::optional<PassHold> hold(std::move(**opened));
  if (cache) hold->runtime().clone.translations.merge(std::move(*cache));
  // A refusal promises a kept copy only where one of the targets holds one.
  std::map<std::string, std::string> reasons = provider_sync::skipped_reasons(plans);
  for (auto& [key, reason] : reasons) {
    const bool held = std::ranges::any_of(targets, [&](const TargetPlan& planned) {
      const SnapshotMap* recorded = recorded_snapshots(hold->state, provider, pass.context, planned.target->id);
      return recorded != nullptr && recorded->contains(key);
    });
    if (!held) reason = scan::never_deployed(reason);
  }
  provider_sync::report_skipped_deploys(hold->runtime(), provider, pass.context, reasons, hold->events);
  // A run's passes write into its one batch; a pass alone makes its own.
  apply::EffectContext* effects = pass.run_batch != nullptr ? &pass.run_batch->effects : nullptr;
  std::optional<apply::EffectContext> own;
  std::optional<storage::UnflushedWrites> unflushed;
  if (effects == nullptr) {
    auto made = apply::effect_context(pass.app, hold->runtime().state_path);
    if (!made) {
      veltrix::platform::log_warn(kLogTarget, "{} pass: {}", who, made.error());
      return true;  // the hold goes uncommitted
    }
    effects = &own.emplace(std::move(*made));
    unflushed.emplace(pass.app, *effects);
  }

  AutoPauseCandidates pauses;
  std::vector<TargetWork> work(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const apply::ActiveTarget& target = *targets[i].target;
    const provider_sync::ProviderPlan& plan = *plans[plan_of[i]];
    const SnapshotMap* recorded = recorded_snapshots(hold->state, provider, pass.context, target.id);
    std::optional<SnapshotMap> kept;
    std::vector<PlanEntry> classified =
        provider_sync::classify_provider_entries(plan, unskipped_snapshots(plan, recorded, kept), observed[i]);
    // Asked before the screening, which may drop snapshots from the state: a Synced entry
    // it keeps is judged by the snapshots as they were.
    const std::vector<std::string> needing =
        keys_needing_work(classified, plan, recorded == nullptr ? kNoSnapshots : *recorded, observed[i]);
    kept.reset();
    const auto view = repository_guard::repository_view(hold->runtime(), target.root);
    const std::vector<PlanEntry> entries =
        guard_provider_copies(*hold, view.get(), provider, pass.context, target, std::move(classified),
                              observed[i], false);
    work[i].summary = artifact_sync_summary(pass.context, entries);
    for (const auto& [key, divergence] : entries) {
      if (divergence != FileDivergence::Synced || std::ranges::binary_search(needing, key)) work[i].keys.push_back(key);
    }
    if (work[i].keys.empty()) record_churn(hold->runtime(), provider, target.id, {}, pauses, hold->events);
    if (provider == Provider::codex) {
      provider_sync::check_override_eclipse(hold->runtime(), pass.context, target, plan, hold->events);
    }
  }
  observed.clear();  // its last reader: a batch observes its own keys again

  // A batch leaves out the snapshots of its plan's skipped keys.
  std::vector<veltrix::sync::KeySet> skipped(plans.size());
  for (std::size_t p = 0; p < plans.size(); ++p) {
    for (const auto& [key, reason] : plans[p]->skipped) skipped[p].insert(key);
  }

  std::vector<std::size_t> last_user(plans.size());
  for (std::size_t i = 0; i < targets.size(); ++i) last_user[plan_of[i]] = i;

  std::size_t units = 0;
  for (const TargetWork& target : work) units += target.keys.size();
  expect_units(run, *effects, units);

  bool stopped = false;
  std::vector<apply::DeleteCandidate> candidates;
  for (std::size_t i = 0; i < targets.size() && !stopped; ++i) {
    if (work[i].keys.empty()) continue;
    const apply::ActiveTarget& target = *targets[i].target;
    std::set<std::string> restored;
    for (std::size_t done = 0; done < work[i].keys.size();) {
      bool cycled = false;
      auto room = make_room(pass, run, *effects, hold, cycled);
      if (!room || !*room) {
        if (!room) veltrix::platform::log_warn(kLogTarget, "provider pass stopped: {}", room.error());
        stopped = !room;
        finish_pass_run(pass, run, &*effects);
        return run.commit_failed || run.copy_failed || stopped;
      }
      const std::size_t n = std::min(hold->budget, work[i].keys.size() - done);
      hold->budget -= n;
      const veltrix::sync::KeySet keys(work[i].keys.begin() + static_cast<std::ptrdiff_t>(done),
                                       work[i].keys.begin() + static_cast<std::ptrdiff_t>(done + n));
      done += n;
      // The pass's plan, made from one reading of every source, names every agent for
      // the collisions; only the batch's own keys are observed, classified and written.
      const provider_sync::ProviderPlan& plan = *plans[plan_of[i]];
      const SnapshotMap snapshots = batch_snapshots(
          recorded_snapshots(hold->state, provider, pass.context, target.id), keys, skipped[plan_of[i]]);
      const ObservationMap observations =
          provider_sync::observe_provider_copies(provider, plan, pass.context, target.root, keys);
      if (pass.counters != nullptr) pass.counters->copies_read += observations.size();
      // Only the batch's own keys are classified. The screening leaves the root's view as
      // it is: one reading serves it and the writer.
      const auto view = repository_guard::repository_view(hold->runtime(), target.root);
      const std::vector<PlanEntry> entries = guard_provider_copies(
          *hold, view.get(), provider, pass.context, target,
          provider_sync::classify_provider_entries(plan, snapshots, observations, &keys), observations, true);
      const provider_sync::ProviderCopies copies{provider, pass.data_root, pass.context, target,
                                                 plan,     entries,        observations, view.get()};
      // A first write restores nothing: only a copy placed before can have been changed.
      for (const std::string& key : provider_sync::distribute_provider_copies(
               copies, {hold->state, hold->events, candidates, pass.self_writes, *effects})) {
        if (snapshots.contains(key)) restored.insert(key);
      }
      if (last_user[plan_of[i]] == i && made_here[plan_of[i]] != nullptr) {
        release_texts(*made_here[plan_of[i]], keys);
      }
    }
    record_churn(hold->runtime(), provider, target.id, restored, pauses, hold->events);
  }
  forget_candidates_churn(hold->runtime(), pauses);

  std::optional<std::set<std::string>> only;
  if (mode == PassMode::manual) {
    only.emplace();
    for (const TargetPlan& planned : targets) only->insert(planned.target->id);
  }
  auto withdrawn = run_withdrawal_stage(pass, run, *effects, hold, provider, candidates, mode == PassMode::automatic,
                                        [&](const pending_deletes::WithdrawalRun& retry) {
                                          provider_sync::retry_confirmed_provider_deletes(provider, retry, only);
                                          provider_sync::retry_deferred_withdrawals(provider, retry, only);
                                        });
  if (!withdrawn || !*withdrawn) {
    if (!withdrawn) veltrix::platform::log_warn(kLogTarget, "provider pass stopped: {}", withdrawn.error());
    finish_pass_run(pass, run, &*effects);
    return run.commit_failed || run.copy_failed || !withdrawn;
  }

  commit_hold(pass, *hold, run, *effects);
  if (run.commit_failed) {
    std::set<std::string> ids;
    for (const TargetPlan& planned : targets) ids.insert(planned.target->id);
    forget_churn(hold->runtime(), provider, ids);
    pauses.clear();
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      clear_settled_failures(hold->runtime().clone.outcomes, targets[i].target->id, who, pass.outcome_seq,
                             work[i].summary);
    }
  }
  release_pass_hold(pass.app, std::move(*hold), run);
  hold.reset();
  finish_pass_run(pass, run, &*effects);
  if (pass.run_batch != nullptr) {
    // Paused once the run sent this pass's events, as a pass alone pauses after its own.
    pass.run_batch->passes.back().pauses = std::move(pauses);
    pass.run_batch->passes.back().who = who;
  } else {
    pause_candidates(pass.app, pass.runtime, pauses, who, kLogTarget);
  }
  return run.commit_failed || run.copy_failed;
}

}  // namespace veltrix_lib::sync::provider_pass
