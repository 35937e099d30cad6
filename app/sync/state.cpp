/*
 * Picks the wording of a refusal for one target by searching the keys of its saved snapshots: each
 * is classified with `scan::path_belongs_to`, and the first that belongs to the artifact settles
 * the answer.
 */
#include "app/sync/state.hpp"

#include <algorithm>

#include "app/data/artifact_ids.hpp"
#include "app/sync/scan.hpp"

namespace veltrix_lib::sync::state {

bool target_has_artifact_snapshot(const veltrix::sync::TargetSyncState& target, std::string_view context,
                                  const ipc::dto::ArtifactIdDto& artifact) {
  const veltrix::model::ArtifactId wanted = commands::artifact_id_from_dto(artifact);
  // The key is dereferenced here, unlike in the provider maps below; a target without snapshots
  // answers false.
  return std::ranges::any_of(target.iter_snapshots(),
                             [&](const auto& entry) { return scan::path_belongs_to(context, wanted, *entry.first); });
}

std::string refusal_for_target(const veltrix::sync::SyncState& state, std::string_view context,
                               std::string_view target_id, const ipc::dto::ArtifactIdDto& artifact,
                               std::string_view refusal) {
  const auto in_context = state.contexts.find(std::string(context));
  if (in_context != state.contexts.end()) {
    if (const auto target = in_context->second.targets.find(std::string(target_id));
        target != in_context->second.targets.end()) {
      const veltrix::model::ArtifactId wanted = commands::artifact_id_from_dto(artifact);
      const auto holds = [&](const veltrix::sync::SnapshotMap& files) {
        return std::ranges::any_of(files, [&](const auto& entry) { return scan::path_belongs_to(context, wanted, entry.first); });
      };
      // `provider_files` nests a snapshot map per layout, searched only when the first check finds
      // nothing; one matching key in either is enough.
      if (target_has_artifact_snapshot(target->second, context, artifact) ||
          std::ranges::any_of(target->second.provider_files, [&](const auto& layout) { return holds(layout.second); })) {
        return std::string(refusal);
      }
    }
  }
  // Reached when the context is not in the state, the target is not in the context, or none of its
  // keys match.
  return scan::never_deployed(refusal);
}

}  // namespace veltrix_lib::sync::state
