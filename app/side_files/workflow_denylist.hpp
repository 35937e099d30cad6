#pragma once
// `workflow-type-denylist.yaml` as the commands read, save and publish it: the guarded
// save of the side-file protocol (its read and the set of types it blocks are below the
// engines, app/data/workflow_denylist_read.hpp), and its pull-request status with the
// refusal of a broken file at push time. Every call reads
// the disk; the file is read and written beneath the data root without following links.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workflow_denylist_read.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/side_files/status.hpp"

namespace veltrix_lib::commands::workflow_denylist {

using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;
using ipc::dto::root_sidecars::RegistryOpDto;
using ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome;
using ipc::dto::root_sidecars::WorkflowDenylistDto;

// The guarded save of `blocked` as given (validated, then written sorted without
// repeats), keeping the current file's other top-level keys. Validation runs after the
// hash gate; its messages fail the save joined by "; ".
std::expected<SaveWorkflowDenylistOutcome, std::string> write_denylist(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<std::string>& blocked, const std::optional<std::string>& expected_hash);

// Whether the working-tree file is too broken to push: a regular file beneath the root
// (no link) whose UTF-8 text holds a conflict region, does not parse or does not
// validate. A file that cannot be read as UTF-8 text is not.
bool denylist_push_blocked(const std::filesystem::path& data_root);

// The pull-request status of the file, with `in_pr` passed through. Runs git; fails
// with its text when git does not answer.
std::expected<CategoriesRegistryStatusDto, std::string> denylist_pr_status(const veltrix_lib::git::GitRunner& git,
                                               const std::filesystem::path& data_root,
                                               std::optional<std::uint32_t> in_pr);

// The operation a push of the file applies (none when it equals main), or "The
// workflow-type denylist has conflict markers or does not validate — resolve it before
// pushing.", or the status's failure. Runs git.
std::expected<PushOperation, std::string> ensure_denylist_publishable(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root);

// The commands. The read and the save hold the workspace lock for their whole run
// ("workspace lock poisoned"); the save republishes nothing. The status command is
// with the other side files' (app/commands/side_file_status.hpp).
std::expected<WorkflowDenylistDto, std::string> workflow_denylist(repository_access::RepositoryGuard repository,
                                                                  lib::State<ManagedWorkspace> workspace);
std::expected<SaveWorkflowDenylistOutcome, std::string> save_workflow_denylist(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<std::string> blocked,
    std::optional<std::string> expected_hash);
}  // namespace veltrix_lib::commands::workflow_denylist
