#include "app/pr/support.hpp"

#include "app/commands/workspace_state.hpp"

namespace veltrix_lib::pr::support {

std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app) {
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return std::nullopt;
  auto held = workspace->lock();
  if (!held) return std::nullopt;
  const std::filesystem::path& root = (*held)->root();
  if (root.empty()) return std::nullopt;
  return root;
}

}  // namespace veltrix_lib::pr::support
