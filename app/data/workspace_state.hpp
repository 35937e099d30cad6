#pragma once
// The workspace as application-managed state: one per process, behind one mutex
// ("workspace lock poisoned"), replaced whole when a data folder is loaded. The mutex
// comes after the session lock and the context lifecycle lock and is never held with a
// runtime mutex (the whole order: app/lib/concurrency.hpp); its holds are marked so the
// builds that check locks stop at a breach.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/managed_workspace.hpp"
#include "app/lib/app.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

inline constexpr std::string_view kWorkspacePoisoned = "workspace lock poisoned";

// Places `loaded` as the application's workspace: the managed one is replaced under
// its lock, or placed when none is yet. The one way a loaded data folder goes live.
// Fails with "workspace lock poisoned", leaving the old workspace.
std::expected<void, std::string> install_workspace(lib::App& app, veltrix::workspace::Workspace loaded);

// The root of the mounted workspace, copied under its lock; none when no workspace is
// placed or mounted, or its lock is poisoned.
std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app);

// The data folder a target or discovery command works on: `data_folder_path` when it
// is given and not empty, else the mounted workspace's root (empty when none is
// mounted). Fails with "workspace lock poisoned", or `model::relative_path_fault` for a
// relative `data_folder_path`.
std::expected<std::filesystem::path, std::string> resolve_data_root(const std::optional<std::string>& data_folder_path,
                                                                    ManagedWorkspace& workspace);

}  // namespace veltrix_lib::commands

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<commands::ManagedWorkspace> = "workspace";
}
