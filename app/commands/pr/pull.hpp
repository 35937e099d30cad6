#pragma once
// The pull-request commands around the pull of main that answer from the runtime at
// once: the cached behind-main indicator.
#include <expected>
#include <string>

#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository_access.hpp"

namespace veltrix_lib::commands::pr::pull {

// The indicator the last fetch left ({0, 0} before the first); no git, no network.
// "pr runtime lock poisoned".
std::expected<ipc::dto::pr::PrBehindMainDto, std::string> pr_behind_main(
    repository_access::RepositoryGuard repository, lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime);

}  // namespace veltrix_lib::commands::pr::pull
