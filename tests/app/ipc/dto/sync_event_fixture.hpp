#pragma once
// Stand-ins for the sync event, each holding some of its kinds in their order,
// described under the real name and tag so that texts, messages and descriptions are
// the real ones: the two conflict kinds, and the delete, import, origins and provider
// kinds.
#include <variant>

#include "app/ipc/dto/sync_events.hpp"

namespace veltrix_lib::ipc::dto::testing {

struct ConflictEvent {
  std::variant<sync_events::ConflictDetected, sync_events::ConflictResolved> value;
  friend bool operator==(const ConflictEvent&, const ConflictEvent&) = default;
};

struct DeleteAndProviderEvent {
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

template <>
inline const auto record_of<veltrix_lib::ipc::dto::testing::ConflictEvent> =
    tagged_union("SyncEvent", veltrix_lib::ipc::dto::sync_events::kSyncEventsModule,
                 &veltrix_lib::ipc::dto::testing::ConflictEvent::value, doc(" The conflict kinds alone."),
                 rename_all(snake_case), tag("kind"), veltrix_lib::ipc::dto::sync_events::kConflictDetectedVariant,
                 veltrix_lib::ipc::dto::sync_events::kConflictResolvedVariant);

template <>
inline const auto record_of<veltrix_lib::ipc::dto::testing::DeleteAndProviderEvent> = [] {
  namespace k = veltrix_lib::ipc::dto::sync_events;
  return tagged_union("SyncEvent", k::kSyncEventsModule, &veltrix_lib::ipc::dto::testing::DeleteAndProviderEvent::value,
                      doc(" The delete, import, origins and provider kinds alone."), rename_all(snake_case),
                      tag("kind"), k::kDeletePendingVariant, k::kDeleteResolvedVariant, k::kImportedInvalidVariant,
                      k::kDeletedDivergentTargetVariant, k::kPropagatedUpstreamDeleteVariant,
                      k::kUndeployedDraftVariant, k::kOriginsDiagnosticVariant, k::kProviderDivergenceVariant,
                      k::kProviderDivergenceResolvedVariant, k::kProviderCopyAcceptedVariant,
                      k::kProviderCopyAdoptedVariant, k::kProviderEclipsedVariant,
                      k::kProviderEclipsedResolvedVariant, k::kProviderDocChainLargeVariant,
                      k::kProviderDeploySkippedVariant);
}();

}  // namespace veltrix::record
