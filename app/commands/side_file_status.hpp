#pragma once
// The pull-request status commands of the side files: each reads which open pull
// request carries a side file from the pull-request runtime, then asks git about the
// file on a blocking worker that holds the command's lease. The status of one file is
// the side files' own (app/side_files/status.hpp); only the commands look at the runtime.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/file_pr_state.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/origins.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands {

using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;

// The in-PR lookup: the pending pull request of the runtime's record for the plain
// relative path; none without a runtime, a record or a number, or when the runtime's
// lock is poisoned. Holds the runtime's lock only for the lookup.
std::optional<std::uint32_t> pending_pull_request(lib::App& app, std::string_view relative_path);

// A copy of the runtime's per-file records; empty without a runtime or when its lock is
// poisoned.
veltrix_lib::pr::pr_state::FilePrStates pull_request_records(lib::App& app);

// The status of one root side file for a known pull request.
using RootSidecarStatusOf = std::expected<CategoriesRegistryStatusDto, std::string> (*)(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root, std::optional<std::uint32_t> in_pr);

// The status command of the root side file `name`: copies the data root under the
// workspace lock ("workspace lock poisoned") and releases it, then takes the in-PR
// lookup, then runs `status_of` on a blocking worker that holds the command's lease.
// A failed worker answers "<command> task panicked: <what>"; a git that does not answer,
// its failure's text (logged). `command` and `name` outlive the call.
asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> root_sidecar_status_command(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string_view command, std::string_view name, RootSidecarStatusOf status_of);

}  // namespace veltrix_lib::commands

namespace veltrix_lib::commands::categories {

// The `categories_registry_status` command: the data root copied under the workspace
// lock, the pending pull request of "categories.yaml" (none for an absent or poisoned
// runtime), then the status on a blocking worker that holds the lease.
asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> categories_registry_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::categories

namespace veltrix_lib::commands::memory_meta {

// The `memory_meta_status` command, the twin of `categories_registry_status` for
// "memory-meta.yaml".
asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> memory_meta_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::memory_meta

namespace veltrix_lib::commands::workflow_denylist {

// The status copies the data root, then the pending pull request of the file (an absent
// or poisoned runtime gives none), and runs git on a blocking worker holding the lease.
asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> workflow_denylist_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::workflow_denylist

namespace veltrix_lib::commands::workflow_type {

using ipc::dto::context_sidecars::WorkflowTypePrStatusDto;

// Copies the data root, then the pull-request records (an absent or poisoned runtime has
// none), and runs the ahead set and the rows on a blocking worker holding the lease.
asio::awaitable<std::expected<std::vector<WorkflowTypePrStatusDto>, std::string>> workflow_types_pr_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::workflow_type

namespace veltrix_lib::commands::origins {

using ipc::dto::context_sidecars::OriginsPrStatusDto;

// Copies the data root and the pull-request records (an absent or poisoned runtime has
// none), then runs the ahead set and the rows on a blocking worker holding the lease.
asio::awaitable<std::expected<std::vector<OriginsPrStatusDto>, std::string>> origins_pr_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::origins
