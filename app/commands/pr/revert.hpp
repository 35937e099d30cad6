#pragma once
// The reverts to main in front of the interface: many paths or one put back to what
// origin/main carries locally (git and file work on the blocking pool, the workspace
// reloaded afterwards, since the self-writes keep the watcher quiet), the two probes the
// revert dialog asks first, and one artifact overwritten with its copy on the hosted
// main.
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr_revert.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::revert {

// An empty list answers completed at once; else the pull pre-flight, the write gate
// without waiting (already_running), the batch job, the reload whatever it answered,
// then the catalog, the approvals (only when every row is done), the gate's release,
// the sync wake-up and one "pr_revert_batch" entry.
asio::awaitable<std::expected<ipc::dto::pr::RevertBatchOutcomeDto, std::string>> pr_revert_to_main_batch(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<std::string> paths);

// One path, no gate and no session needed: the path is checked before any git; a failed
// revert still reloads and stays the answer; a failed reload after a revert is the answer.
asio::awaitable<std::expected<std::monostate, std::string>> pr_revert_file_to_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string path);

// Whether refs/remotes/origin/main resolves; false without a data folder; the failure's
// text when git does not answer.
asio::awaitable<std::expected<bool, std::string>> pr_origin_main_resolves(repository_access::RepositoryGuard repository,
                                                                          lib::App& app,
                                                                          lib::State<ManagedWorkspace> workspace);

// The memories main carries only as CLAUDE.md, by repository path; empty without a data
// folder or while origin/main does not resolve.
asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> pr_legacy_memories_on_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

// The artifact's working file overwritten with its content on the hosted main, read
// through the service; then the workspace reloaded and "pr_conflict_resolved" with the id
// as sent. Holds the write gate, taken without waiting, from before the read to the end.
asio::awaitable<std::expected<std::monostate, std::string>> revert_to_main(repository_access::RepositoryGuard repository,
                                                                 lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                                 lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                                 ipc::dto::ArtifactIdDto artifact_id);

}  // namespace veltrix_lib::commands::pr::revert
