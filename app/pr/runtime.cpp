#include "app/pr/runtime.hpp"

#include <utility>

namespace veltrix_lib::pr {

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

}  // namespace veltrix_lib::pr
