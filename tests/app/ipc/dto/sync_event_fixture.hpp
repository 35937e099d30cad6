/*
 * Builds two small tagged unions from the real event's kinds, so that a test can describe a few
 * kinds without the whole event. Each struct holds a variant of kind records, and a matching
 * record_of specialization joins that member to the variant descriptions from the event's own
 * header. Both register under the same name, so they should not share one TypeCollection.
 */
#pragma once
// Stand-ins for the sync event, each holding some of its kinds in their order,
// described under the real name and tag so that texts, messages and descriptions are
// the real ones: the two conflict kinds, and the delete, import, origins and provider
// kinds.
#include <variant>

#include "app/ipc/dto/sync_events.hpp"

namespace veltrix_lib::ipc::dto::testing {

struct ConflictEvent {
  // The order of the alternatives is the order of the variant descriptions in record_of below;
  // change both together.
  std::variant<sync_events::ConflictDetected, sync_events::ConflictResolved> value;
  friend bool operator==(const ConflictEvent&, const ConflictEvent&) = default;
};

struct DeleteAndProviderEvent {
  // Fifteen alternatives, in the order that record_of and the test's table of kinds repeat.
  std::variant<sync_events::DeletePending, sync_events::DeleteResolved, sync_events::ImportedInvalid,
               sync_events::DeletedDivergentTarget, sync_events::PropagatedUpstreamDelete,
               sync_events::UndeployedDraft, sync_events::OriginsDiagnostic, sync_events::ProviderDivergence,
               sync_events::ProviderDivergenceResolved, sync_events::ProviderCopyAccepted,
               sync_events::ProviderCopyAdopted, sync_events::ProviderEclipsed,
               sync_events::ProviderEclipsedResolved, sync_events::ProviderDocChainLarge,
               sync_events::ProviderDeploySkipped>
      value;
  friend bool operator==(const DeleteAndProviderEvent&, const DeleteAndProviderEvent&) = default;
};

}  // namespace veltrix_lib::ipc::dto::testing

namespace veltrix::record {

// Chosen by constraint, for this one type. Keeping Self as a template parameter puts off the
// initializer until the description is used, and inline lets several test sources include the
// header.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::testing::ConflictEvent>
inline const auto record_of<Self> =
    tagged_union("SyncEvent", veltrix_lib::ipc::dto::sync_events::kSyncEventsModule,
                 &Self::value, doc(" The conflict kinds alone."),
                 rename_all(snake_case), tag("kind"), veltrix_lib::ipc::dto::sync_events::conflict_detected_variant(),
                 veltrix_lib::ipc::dto::sync_events::conflict_resolved_variant());

// The lambda runs at once and gives its result to the constant. Its body offers a scope for the
// short namespace alias, which therefore does not leak to includers.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::testing::DeleteAndProviderEvent>
inline const auto record_of<Self> = [] {
  namespace k = veltrix_lib::ipc::dto::sync_events;
  return tagged_union("SyncEvent", k::kSyncEventsModule, &Self::value,
                      doc(" The delete, import, origins and provider kinds alone."), rename_all(snake_case),
                      tag("kind"), k::delete_pending_variant(), k::delete_resolved_variant(), k::imported_invalid_variant(),
                      k::deleted_divergent_target_variant(), k::propagated_upstream_delete_variant(),
                      k::undeployed_draft_variant(), k::origins_diagnostic_variant(), k::provider_divergence_variant(),
                      k::provider_divergence_resolved_variant(), k::provider_copy_accepted_variant(),
                      k::provider_copy_adopted_variant(), k::provider_eclipsed_variant(),
                      k::provider_eclipsed_resolved_variant(), k::provider_doc_chain_large_variant(),
                      k::provider_deploy_skipped_variant());
}();

}  // namespace veltrix::record
