#include "app/pr/runtime.hpp"

#include <stdexcept>
#include <utility>

#include "app/commands/workspace_state.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::pr {

std::optional<InFlightWriteGuards> try_hold_in_flight_write(const InFlightWriteGate& gate) {
  std::unique_lock write(*gate.write, std::try_to_lock);
  if (!write.owns_lock()) return std::nullopt;
  std::unique_lock read(*gate.read, std::try_to_lock);
  if (!read.owns_lock()) return std::nullopt;
  return InFlightWriteGuards{std::move(write), std::move(read)};
}

PrRuntime build_pr_runtime(std::filesystem::path state_path, std::filesystem::path log_path,
                           std::filesystem::path ledger_path) {
  PrRuntime runtime;
  runtime.session_path = state_path.parent_path() / "repository-session.json";
  runtime.scope_state_path = state_path;
  runtime.scope_ledger_path = ledger_path;
  runtime.state_path = std::move(state_path);
  runtime.log_path = std::move(log_path);
  runtime.ledger_path = std::move(ledger_path);
  return runtime;
}

std::uint64_t current_session_token(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return 0;
  auto held = runtime->lock();
  if (!held) return 0;
  return (*held)->session_epoch;
}

std::expected<void, std::string> ensure_session_token(lib::App& app, std::uint64_t token) {
  if (current_session_token(app) != token) return std::unexpected(std::string(kRetryAuthentication));
  return {};
}

std::expected<void, std::string> verify_session_scope(lib::App& app, const git_cli::RepoOrigin& origin,
                                                      const std::optional<std::filesystem::path>& data_folder) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected("PR state is unavailable");
    if ((*held)->origin != origin) return std::unexpected(std::string(kRefreshRepository));
  }
  if (!data_folder) return {};
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) throw std::logic_error("the workspace is placed at start-up");
  auto held = workspace->lock();
  if (!held) return std::unexpected("Workspace is unavailable");
  const std::filesystem::path& root = (*held)->root();
  if (root.empty()) return std::unexpected(std::string(kRefreshDataFolder));
  if (root.native() != data_folder->native() &&
      !veltrix::platform::same_path(root.native(), data_folder->native())) {
    return std::unexpected(std::string(kRefreshDataFolder));
  }
  return {};
}

}  // namespace veltrix_lib::pr
