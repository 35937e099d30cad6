#pragma once
// Origin detection for the account set-up: where the data folder's pull requests go.
// Reads the clone's origin with git on the blocking pool while pull-request writes are
// held off, then binds the session to it.
#include <expected>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::commands::pr::origin {

using DetectOriginResult = std::expected<ipc::dto::pr::RepoOriginDto, ipc::dto::pr::DetectOriginError>;

// The origin of the mounted data folder, bound as the session's. A refused admission,
// a poisoned runtime or session lock, a failed worker or a failed binding are
// `unavailable`; a poisoned workspace `not_git_repo`; the reader's failures pass
// through. Binding another origin clears the session; the same one keeps it. A failure
// leaves the bound origin and session as they were.
asio::awaitable<DetectOriginResult> detect_origin(repository_access::AdmissionOutcome admission, lib::App& app,
                                                  lib::State<ManagedWorkspace> workspace,
                                                  lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime);

}  // namespace veltrix_lib::commands::pr::origin
