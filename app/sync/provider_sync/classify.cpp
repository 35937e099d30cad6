#include "app/sync/provider_sync/classify.hpp"

#include <utility>

#include "app/sync/ordered_seek.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using repository_guard::PlanEntry;
using veltrix::sync::FileDivergence;
using veltrix::sync::distribution::copy_divergence;

// Every planned and recorded key once, merged in key order as `distribution::diff`
// merges, the observations looked up in the same order.
std::vector<PlanEntry> merged_entries(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                      const ObservationMap& observations) {
  OrderedSeek observed_at(observations);
  std::vector<PlanEntry> entries;
  entries.reserve(plan.planned.size());
  veltrix::sync::distribution::merge_by_key(
      plan.planned, snapshots,
      [&](const auto& copy) {
        entries.emplace_back(copy.first,
                             copy_divergence(observations, observed_at.find(copy.first), copy.second.content_hash,
                                             copy.second.executable));
      },
      [&](const std::string& key) { entries.emplace_back(key, FileDivergence::OutboundDelete); });
  return entries;
}

}  // namespace

veltrix::sync::SnapshotMap exclude_skipped_snapshots(const ProviderPlan& plan, veltrix::sync::SnapshotMap snapshots) {
  for (const auto& [key, reason] : plan.skipped) snapshots.erase(key);
  return snapshots;
}

std::vector<PlanEntry> classify_provider_entries(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                                 const ObservationMap& observations, const KeySet* keys) {
  if (keys == nullptr) return merged_entries(plan, snapshots, observations);
  // A batch plans every agent for the name collisions; only its own keys are classified,
  // or every agent would be rewritten with it. A batch looks its keys up: a pass's
  // batches walking the whole plan would cost the square of its size.
  std::vector<PlanEntry> entries;
  for (const std::string& key : *keys) {
    if (const auto copy = plan.planned.find(key); copy != plan.planned.end()) {
      entries.emplace_back(key, copy_divergence(observations, observations.find(key), copy->second.content_hash,
                                                    copy->second.executable));
    } else if (snapshots.contains(key)) {
      entries.emplace_back(key, FileDivergence::OutboundDelete);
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
