#include "app/pr/runtime.hpp"

#include <utility>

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

}  // namespace veltrix_lib::pr
