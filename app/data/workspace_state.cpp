#include "app/data/workspace_state.hpp"

#include <memory>
#include <utility>

namespace veltrix_lib::commands {

std::expected<void, std::string> install_workspace(lib::App& app, veltrix::workspace::Workspace loaded) {
  std::shared_ptr<ManagedWorkspace> managed =
      app.state_or_create<ManagedWorkspace>([] { return std::make_shared<ManagedWorkspace>(); });
  auto held = managed->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  **held = std::move(loaded);
  return {};
}

}  // namespace veltrix_lib::commands
