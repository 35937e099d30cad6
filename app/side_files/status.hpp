#pragma once
// The pull-request status shared by every side file of the data folder, which has no
// artifact identity: whether the working-tree file differs from `origin/main`, the
// operation a push would apply, whether the file is too broken to push, and the open
// pull request that carries it; with the status command of the three root side files.
// The status itself is blocking (it runs git); callers use the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::commands {

using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;

// The status of the data-relative `path` ("/"-separated). Without a data root, or when
// `<root>/.git` (links followed) is not a folder, nothing is divergent or blocked. The
// local file counts only as a regular file beneath the root (a link, folder or FIFO at
// the path is no file, and is never opened); `origin/main` is asked with git's
// `cat-file -e` and `show`, a failed run counting as absent or different. A local file
// is `blocked` when the caller says so; a file gone locally never is. `in_pr` passes
// through.
CategoriesRegistryStatusDto root_sidecar_status(const pr::git_cli::GitRunner& git,
                                                const std::filesystem::path& data_root, std::string_view path,
                                                std::optional<std::uint32_t> in_pr, bool blocked);

// The blocked test of a root side file `name`: only a regular file beneath the root
// (no link, opened without blocking) whose content is UTF-8 text can be blocked; it is
// when the text holds a conflict region or `broken` (the format's reader and
// validator) says so. A file that cannot be read as UTF-8 text is not blocked.
bool root_sidecar_push_blocked(const std::filesystem::path& data_root, std::string_view name,
                               bool (*broken)(std::string_view text));

// What a push of a side file with `status` applies: its operation (none when it equals
// main), or `refusal` when the file is blocked.
std::expected<std::optional<ipc::dto::root_sidecars::RegistryOpDto>, std::string> push_operation(
    const CategoriesRegistryStatusDto& status, std::string_view refusal);

// The in-PR lookup: the pending pull request of the runtime's record for the plain
// relative path; none without a runtime, a record or a number, or when the runtime's
// lock is poisoned. Holds the runtime's lock only for the lookup.
std::optional<std::uint32_t> pending_pull_request(lib::App& app, std::string_view relative_path);

// A copy of the runtime's per-file records; empty without a runtime or when its lock is
// poisoned.
pr::FilePrStates pull_request_records(lib::App& app);

// The status of one root side file for a known pull request.
using RootSidecarStatusOf = CategoriesRegistryStatusDto (*)(const pr::git_cli::GitRunner& git,
                                                           const std::filesystem::path& data_root,
                                                           std::optional<std::uint32_t> in_pr);

// The status command of the root side file `name`: copies the data root under the
// workspace lock ("workspace lock poisoned") and releases it, then takes the in-PR
// lookup, then runs `status_of` on a blocking worker that holds the command's lease.
// A failed worker answers "<command> task panicked: <what>". `command` and `name`
// outlive the call.
asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> root_sidecar_status_command(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string_view command, std::string_view name, RootSidecarStatusOf status_of);

}  // namespace veltrix_lib::commands
