#pragma once
// The workspace as application-managed state: one per process, behind one mutex
// ("workspace lock poisoned"), replaced whole when a data folder is loaded.
#include <expected>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "platform/guarded.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

using ManagedWorkspace = veltrix::platform::Guarded<veltrix::workspace::Workspace>;

inline constexpr std::string_view kWorkspacePoisoned = "workspace lock poisoned";

// Places `loaded` as the application's workspace: the managed one is replaced under
// its lock, or placed when none is yet. The one way a loaded data folder goes live.
// Fails with "workspace lock poisoned", leaving the old workspace.
std::expected<void, std::string> install_workspace(lib::App& app, veltrix::workspace::Workspace loaded);

}  // namespace veltrix_lib::commands

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<commands::ManagedWorkspace> = "workspace";
}
