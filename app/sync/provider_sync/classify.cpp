#include "app/sync/provider_sync/classify.hpp"

#include <utility>

namespace veltrix_lib::sync::provider_sync {

veltrix::sync::SnapshotMap exclude_skipped_snapshots(const ProviderPlan& plan,
                                                     const veltrix::sync::SnapshotMap& snapshots) {
  veltrix::sync::SnapshotMap kept = snapshots;
  for (const auto& [key, reason] : plan.skipped) kept.erase(key);
  return kept;
}

ProviderClassification classify_provider_copies(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                                ObservationMap observations, const KeySet* keys) {
  const auto wanted = [&](const std::string& key) { return keys == nullptr || keys->contains(key); };
  // A batch plans every agent for the name collisions; only its own keys are classified,
  // or every agent would be rewritten with it.
  ObservationMap expected;
  for (const auto& [key, copy] : plan.planned) {
    if (wanted(key)) expected.emplace(key, veltrix::sync::FileObservation{copy.content_hash, {}});
  }
  KeySet recorded;
  for (const auto& [key, snapshot] : snapshots) {
    if (wanted(key)) recorded.insert(key);
  }
  ProviderClassification classification;
  classification.entries = veltrix::sync::distribution::diff(expected, observations, recorded);
  classification.observations = std::move(observations);
  return classification;
}

}  // namespace veltrix_lib::sync::provider_sync
