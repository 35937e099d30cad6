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
  // A batch plans every agent for the name collisions; only its own keys are classified,
  // or every agent would be rewritten with it. A batch looks its keys up: a pass's
  // batches walking the whole plan would cost the square of its size.
  ObservationMap expected;
  KeySet recorded;
  if (keys == nullptr) {
    for (const auto& [key, copy] : plan.planned) {
      expected.emplace_hint(expected.end(), key, veltrix::sync::FileObservation{copy.content_hash, {}});
    }
    for (const auto& [key, snapshot] : snapshots) recorded.insert(recorded.end(), key);
  } else {
    for (const std::string& key : *keys) {
      if (const auto copy = plan.planned.find(key); copy != plan.planned.end()) {
        expected.emplace_hint(expected.end(), key, veltrix::sync::FileObservation{copy->second.content_hash, {}});
      }
      if (snapshots.contains(key)) recorded.insert(recorded.end(), key);
    }
  }
  ProviderClassification classification;
  classification.entries = veltrix::sync::distribution::diff(expected, observations, recorded);
  classification.observations = std::move(observations);
  return classification;
}

}  // namespace veltrix_lib::sync::provider_sync
