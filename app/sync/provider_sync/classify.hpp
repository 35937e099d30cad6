#pragma once
// The one-way classification of a target's Codex or Antigravity copies against a plan.
// Pure.
#include <vector>

#include "app/sync/provider_sync/plan.hpp"
#include "app/sync/repository_screening.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::provider_sync {

// `snapshots` without the plan's skipped keys, so a skipped source's copy is neither
// rewritten, refreshed nor removed. Withdrawn keys stay.
veltrix::sync::SnapshotMap exclude_skipped_snapshots(const ProviderPlan& plan, veltrix::sync::SnapshotMap snapshots);

struct ProviderClassification {
  std::vector<repository_guard::PlanEntry> entries;  // key order
  ObservationMap observations;                       // as given
  friend bool operator==(const ProviderClassification&, const ProviderClassification&) = default;
};

// Every planned key and recorded key (of `keys` only, when given) once, in key order:
// Synced when the copy was observed with the planned content hash, OutboundOnly when
// planned otherwise, OutboundDelete when only recorded. A copy differing in line
// endings, a byte-order mark or trailing newlines is Synced; recorded hashes play no
// part.
ProviderClassification classify_provider_copies(const ProviderPlan& plan, const veltrix::sync::SnapshotMap& snapshots,
                                                ObservationMap observations, const KeySet* keys = nullptr);

// The entries of `classify_provider_copies` alone; the observations are only read.
std::vector<repository_guard::PlanEntry> classify_provider_entries(const ProviderPlan& plan,
                                                                   const veltrix::sync::SnapshotMap& snapshots,
                                                                   const ObservationMap& observations,
                                                                   const KeySet* keys = nullptr);

}  // namespace veltrix_lib::sync::provider_sync
