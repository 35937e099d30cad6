/*
 * Puts a loaded workspace in place and answers which data root is in use. Each access to the
 * managed workspace goes through its lock, and roots leave as copies, so they stay valid after a
 * later replacement.
 */
#include "app/data/workspace_state.hpp"

#include <memory>
#include <utility>

#include "core/model/identifiers.hpp"

namespace veltrix_lib::commands {

std::expected<void, std::string> install_workspace(lib::App& app, veltrix::workspace::Workspace loaded) {
  std::shared_ptr<ManagedWorkspace> managed =
      app.state_or_create<ManagedWorkspace>([] { return std::make_shared<ManagedWorkspace>(); });
  // `held` is declared after `managed`, so the lock is released before this reference to the state
  // is dropped.
  auto held = managed->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  **held = std::move(loaded);
  return {};
}

std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::nullopt;
  auto held = workspace->lock();
  // An empty root stands for nothing mounted and becomes none here, while `resolve_data_root`
  // passes it on as an empty path.
  if (!held || (*held)->root().empty()) return std::nullopt;
  return (*held)->root();
}

std::expected<std::filesystem::path, std::string> resolve_data_root(const std::optional<std::string>& data_folder_path,
                                                                    ManagedWorkspace& workspace) {
  // A given path is settled without the lock, so it works even when the lock is poisoned.
  if (data_folder_path && !data_folder_path->empty()) {
    if (auto fault = veltrix::model::relative_path_fault("the data folder", *data_folder_path)) {
      return std::unexpected(std::move(*fault));
    }
    return std::filesystem::path(*data_folder_path);
  }
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

}  // namespace veltrix_lib::commands
