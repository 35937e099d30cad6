#pragma once
// The pull-request commands of the session's life: the sign-out, the awaited refresh,
// and the direct ones that answer from the pull-request runtime at once: the user's open
// pull requests, the paths in other users' open pull requests, the poller's wake-up, and
// the activity log's reading and clearing. Only the refresh runs git or reaches the
// network; each direct one holds the runtime mutex only to copy, and answers "pr
// runtime lock poisoned" when it is poisoned.
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

using PrRuntimeState = lib::State<veltrix_lib::pr::ManagedPrRuntime>;

// The data-relative paths in other users' open pull requests, in ascending byte order.
std::expected<std::vector<std::string>, std::string> pr_files_in_others_prs(
    repository_access::RepositoryGuard repository, PrRuntimeState runtime);

// Wakes the pull-request poller once, after the mutex is released; several wake-ups
// before its next wait count as one.
std::expected<std::monostate, std::string> pr_refresh(repository_access::RepositoryGuard repository,
                                                      PrRuntimeState runtime);

// The readable rows of `pr-log.json`, oldest first, each with its diagnostic texts
// emptied and its summary recomputed; the file is not changed. A damaged or
// incompatible document answers the store's text and stays as it is.
std::expected<std::vector<ipc::dto::pr_events::PrLogEntryDto>, std::string> get_pr_log(
    repository_access::RepositoryGuard repository, lib::App& app, PrRuntimeState runtime);

// Empties `pr-log.json` under the activity-log lock ("activity log mutation lock
// poisoned"); `pr-state.json` is not touched and no event is sent.
std::expected<std::monostate, std::string> clear_pr_log(repository_access::RepositoryGuard repository,
                                                        lib::App& app, PrRuntimeState runtime);

// The user's open pull requests as the last classification cached them, with the
// pending-update flags of their files, registry, memory-metadata and workflow-type rows
// recomputed from the working tree (no request); empty before the runtime is placed.
// Fails with "pr runtime lock poisoned" or "workspace lock poisoned".
std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string> pr_list_mine(
    repository_access::RepositoryGuard repository, lib::App& app);

// Clears `auth_blocked` and `git_transport_warned`, runs one polling tick under the
// command's lease and waits for it, then answers as `pr_list_mine`. A failed tick
// answers its text as the interface may show it ("auth: " for a refused token, without
// the server's message); one skipped because the repository was busy answers the list
// as it is and leaves the tick owed to the poller, which sends the fresh list's events.
asio::awaitable<std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string>> pr_refresh_now(
    repository_access::RepositoryGuard repository, lib::App& app);

// Signs out of either provider once the writes under way have finished: the session
// file says signed out (its "git_token" kept), then the session is closed in memory
// with its origin kept, and "setup_cleared" is logged and sent. Credentials are never
// touched. Fails with "PR state unavailable", "The Veltrix session is already closing",
// the session lock's texts, or "Could not save the repository session", and then
// changes nothing. A send that fails after the sign-out took effect is only logged.
asio::awaitable<std::expected<std::monostate, std::string>> logout_github(
    repository_access::RepositoryGuard repository, lib::App& app, PrRuntimeState runtime);

}  // namespace veltrix_lib::commands::pr::lifecycle
