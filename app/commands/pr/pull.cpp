#include "app/commands/pr/pull.hpp"

namespace veltrix_lib::commands::pr::pull {

std::expected<ipc::dto::pr::PrBehindMainDto, std::string> pr_behind_main(
    repository_access::RepositoryGuard, lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime) {
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
  return (*held)->behind_main;
}

}  // namespace veltrix_lib::commands::pr::pull
