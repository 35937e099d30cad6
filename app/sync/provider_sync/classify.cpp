#include "app/sync/provider_sync/classify.hpp"

#include <utility>

namespace veltrix_lib::sync::provider_sync {

using repository_guard::PlanEntry;
using veltrix::sync::FileDivergence;

veltrix::sync::SnapshotMap exclude_skipped_snapshots(const ProviderPlan& plan, veltrix::sync::SnapshotMap snapshots) {
  for (const auto& [key, reason] : plan.skipped) snapshots.erase(key);
  return snapshots;
}

std::vector<PlanEntry> classify_provider_entries(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                                 const ObservationMap& observations, const KeySet* keys) {
  const auto planned_divergence = [&](const std::string& key, const PlannedCopy& copy) {
    const auto observed = observations.find(key);
    return observed != observations.end() && observed->second.hash == copy.content_hash ? FileDivergence::Synced
                                                                                          : FileDivergence::OutboundOnly;
  };
  std::vector<PlanEntry> entries;
  if (keys != nullptr) {
    // A batch plans every agent for the name collisions; only its own keys are classified,
    // or every agent would be rewritten with it. A batch looks its keys up: a pass's
    // batches walking the whole plan would cost the square of its size.
    for (const std::string& key : *keys) {
      if (const auto copy = plan.planned.find(key); copy != plan.planned.end()) {
        entries.emplace_back(key, planned_divergence(key, copy->second));
      } else if (snapshots.contains(key)) {
        entries.emplace_back(key, FileDivergence::OutboundDelete);
      }
    }
    return entries;
  }
  // The plan and the snapshots are both in key order: merged, each key once.
  entries.reserve(plan.planned.size());
  auto copy = plan.planned.begin();
  auto recorded = snapshots.begin();
  while (copy != plan.planned.end() || recorded != snapshots.end()) {
    if (recorded == snapshots.end() || (copy != plan.planned.end() && copy->first <= recorded->first)) {
      if (recorded != snapshots.end() && copy->first == recorded->first) ++recorded;
      entries.emplace_back(copy->first, planned_divergence(copy->first, copy->second));
      ++copy;
    } else {
      entries.emplace_back(recorded->first, FileDivergence::OutboundDelete);
      ++recorded;
    }
  }
  return entries;
}

ProviderClassification classify_provider_copies(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                                ObservationMap observations, const KeySet* keys) {
  ProviderClassification classification;
  classification.entries = classify_provider_entries(plan, snapshots, observations, keys);
  classification.observations = std::move(observations);
  return classification;
}

}  // namespace veltrix_lib::sync::provider_sync
