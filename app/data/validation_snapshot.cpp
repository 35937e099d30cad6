/*
 * Copies the corpus and a path index out of the workspace, so that callers can go on without its
 * lock. `validation_snapshot` finds the managed workspace, locks it and hands it to `snapshot_of`,
 * which does the copying.
 */
#include "app/data/validation_snapshot.hpp"

#include "app/data/workspace_state.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::support {

namespace {

std::string slash_path(const veltrix::model::ArtifactId& id) {
  std::string path = id.relative_path();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

ValidationSnapshot snapshot_of(const veltrix::workspace::Workspace& workspace) {
  ValidationSnapshot snapshot;
  snapshot.corpus = workspace.corpus();
  snapshot.artifacts_by_path.reserve(workspace.entries().size() + workspace.non_utf8().size());
  for (const auto& [id, entry] : workspace.entries()) snapshot.artifacts_by_path.insert_or_assign(slash_path(id), id);
  // These ids are held apart from `entries()` and go in second, so on an equal path the later one
  // wins.
  for (const auto& id : workspace.non_utf8()) snapshot.artifacts_by_path.insert_or_assign(slash_path(id), id);
  return snapshot;
}

std::expected<ValidationSnapshot, std::string> validation_snapshot(lib::App& app) {
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return std::unexpected(std::string("Workspace not managed"));
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(commands::kWorkspacePoisoned));
  // The returned copy is complete before `held` is destroyed, so the lock covers all of the
  // copying.
  return snapshot_of(**held);
}

}  // namespace veltrix_lib::pr::support
