#pragma once
// Views of a target's saved sync state that need the source classification of the
// sync engine.
#include <string_view>

#include "app/ipc/dto/artifacts.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::state {

// Whether one of the target's native or "claude_link" snapshots has a key that
// classifies, in `context`, as `artifact`. Keys of no artifact are passed over.
bool target_has_artifact_snapshot(const veltrix::sync::TargetSyncState& target, std::string_view context,
                                  const ipc::dto::ArtifactIdDto& artifact);

}  // namespace veltrix_lib::sync::state
