#pragma once
// Views of a target's saved sync state that need the source classification of the
// sync engine.
#include <string>
#include <string_view>

#include "app/ipc/dto/artifacts.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::state {

// Whether one of the target's native or "claude_link" snapshots has a key that
// classifies, in `context`, as `artifact`. Keys of no artifact are passed over.
bool target_has_artifact_snapshot(const veltrix::sync::TargetSyncState& target, std::string_view context,
                                  const ipc::dto::ArtifactIdDto& artifact);

// A validity refusal of `artifact` as told for one target: as it stands when the target
// holds a copy of the artifact in some layout, else without the promise of a kept copy.
std::string refusal_for_target(const veltrix::sync::SyncState& state, std::string_view context,
                               std::string_view target_id, const ipc::dto::ArtifactIdDto& artifact,
                               std::string_view refusal);

}  // namespace veltrix_lib::sync::state
