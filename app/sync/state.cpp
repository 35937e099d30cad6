#include "app/sync/state.hpp"

#include <algorithm>

#include "app/data/artifact_ids.hpp"
#include "app/sync/scan.hpp"

namespace veltrix_lib::sync::state {

bool target_has_artifact_snapshot(const veltrix::sync::TargetSyncState& target, std::string_view context,
                                  const ipc::dto::ArtifactIdDto& artifact) {
  const veltrix::model::ArtifactId wanted = commands::artifact_id_from_dto(artifact);
  return std::ranges::any_of(target.iter_snapshots(),
                             [&](const auto& entry) { return scan::path_belongs_to(context, wanted, *entry.first); });
}

}  // namespace veltrix_lib::sync::state
