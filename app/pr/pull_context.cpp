/*
 * Gathers what a pull or batch revert needs before it starts, failing at the first missing piece;
 * the workspace lock is released before the runtime lock is taken, so the two are never held
 * together here.
 */
#include "app/pr/pull_context.hpp"

#include "app/data/workspace_state.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr {

std::expected<PullContext, std::string> prepare_pull_context(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string("PrRuntime not managed"));
  if (auto signed_in = ensure_signed_in(app); !signed_in) return std::unexpected(std::move(signed_in.error()));
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return std::unexpected(std::string("Workspace not managed"));
  PullContext context;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string("Workspace lock poisoned"));
    context.root = (*held)->root();
  }
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
  // Only the handle is copied; the gate itself is not taken here.
  context.gate = (*held)->write_gate;
  return context;
}

}  // namespace veltrix_lib::pr
