#pragma once
// A stand-in for the sync event that holds only its two conflict kinds, described
// under the real name and tag so that texts, messages and descriptions are the real
// ones.
#include <variant>

#include "app/ipc/dto/sync_events.hpp"

namespace veltrix_lib::ipc::dto::testing {

struct ConflictEvent {
  std::variant<sync_events::ConflictDetected, sync_events::ConflictResolved> value;
  friend bool operator==(const ConflictEvent&, const ConflictEvent&) = default;
};

}  // namespace veltrix_lib::ipc::dto::testing

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::testing::ConflictEvent> =
    tagged_union("SyncEvent", veltrix_lib::ipc::dto::sync_events::kSyncEventsModule,
                 &veltrix_lib::ipc::dto::testing::ConflictEvent::value, doc(" The conflict kinds alone."),
                 rename_all(snake_case), tag("kind"), veltrix_lib::ipc::dto::sync_events::kConflictDetectedVariant,
                 veltrix_lib::ipc::dto::sync_events::kConflictResolvedVariant);

}  // namespace veltrix::record
