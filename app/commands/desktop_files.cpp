/*
 * Turns an artifact id into a disk path and hands it to the file manager or the clipboard. Both
 * commands go through `disk_path_of` and stop there if it fails. The file manager's action depends
 * on the artifact, while the clipboard takes the path as it is.
 */
#include "app/commands/desktop_files.hpp"

#include <filesystem>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/lib/desktop.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::platform::ClipboardStep;

bool is_builtin_context(const ArtifactId& id) {
  const auto* context = std::get_if<ArtifactId::Context>(&id.value);
  return context && context->slug == veltrix::model::context_scope::kGlobalSlug;
}

// The artifact's disk path, with the workspace locked only for the root.
std::expected<std::filesystem::path, std::string> disk_path_of(ManagedWorkspace& workspace, const ArtifactId& id) {
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return artifact_disk_path((*held)->root(), id);
}

}  // namespace

std::expected<std::monostate, std::string> open_in_explorer(lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                            ipc::dto::ArtifactIdDto id) {
  const ArtifactId artifact = artifact_id_from_dto(id);
  auto path = disk_path_of(*workspace, artifact);
  if (!path) return std::unexpected(path.error());
  // The built-in context may have no values.yaml to select, so its folder is opened.
  std::expected<void, std::string> shown;
  if (is_builtin_context(artifact)) {
    // The path names a file inside the context's folder, so its parent is the folder to open.
    shown = lib::open_folder_in_file_manager(app.launcher(), path->parent_path());
  } else if (artifact.kind() == veltrix::model::ArtifactKind::Skill) {
    // A skill's disk path is already its folder and is opened without `parent_path`.
    shown = lib::open_folder_in_file_manager(app.launcher(), *path);
  } else {
    shown = lib::reveal_in_file_manager(app.launcher(), *path);
  }
  if (!shown) return std::unexpected(shown.error());
  return std::monostate{};
}

std::expected<std::monostate, std::string> copy_file(repository_access::RepositoryGuard, lib::App& app,
                                                     lib::State<ManagedWorkspace> workspace,
                                                     ipc::dto::ArtifactIdDto id) {
  auto path = disk_path_of(*workspace, artifact_id_from_dto(id));
  if (!path) return std::unexpected(path.error());
  auto placed = app.clipboard().place_file_uris({lib::file_uri(*path)});
  if (placed) return std::monostate{};
  const std::string& why = placed.error().reason;
  switch (placed.error().step) {
    case ClipboardStep::open:
      return std::unexpected("open the clipboard: " + why);
    case ClipboardStep::empty:
      return std::unexpected("empty the clipboard: " + why);
    case ClipboardStep::copy:
      // Decoded lossily because a file name may hold bytes that are not UTF-8, while the message
      // has to be text.
      return std::unexpected("copy " + veltrix::platform::decode_lossy(path->native()) + " to the clipboard: " + why);
  }
  // A new `ClipboardStep` needs its own case above, since arriving here is undefined behaviour.
  std::unreachable();
}

}  // namespace veltrix_lib::commands
