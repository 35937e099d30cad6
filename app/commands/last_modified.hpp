#pragma once
// When each file last changed on the shared main branch: one `git log` walk over
// `origin/main` for the whole data folder, and the `list_artifacts_last_modified`
// command that looks every loaded artifact up in it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::last_modified {

// Repository path ("/"-separated, as git prints it) to git's strict ISO committer date.
using LastModifiedMap = std::unordered_map<std::string, std::string>;

// The command holds its read lease while git walks, so the walk has a limit of its own.
inline constexpr std::chrono::milliseconds kWalkLimit = git::history_limit;

// git's NUL-separated answer read as the walk reads it: a piece that begins with 0x1E
// sets the current date (trimmed; empty for none), any other piece is a path (trimmed),
// entered with the current date unless it has one already. Lossy UTF-8.
LastModifiedMap parse_last_modified(std::string_view output);

// `git log --full-history --name-only --format=%x1e%cI -z origin/main` in `data_root`,
// parsed: each path that a commit on `origin/main` touched, with the date of the
// newest such commit. An empty root, or a clone whose origin/main does not resolve,
// answers the empty map; a git that cannot start, fails otherwise or outlasts `limit`
// answers its failure. Blocking.
git::GitResult<LastModifiedMap> last_modified_on_main(const git::GitRunner& git, const std::filesystem::path& data_root,
                                      std::chrono::milliseconds limit = kWalkLimit);

// The command: every workspace entry's identity and repository path copied with the
// data root under the workspace lock ("workspace lock poisoned") and released, then
// the walk on a blocking worker holding the lease ("list_artifacts_last_modified task
// panicked: <what>"); one element per entry, null where the walk has no date.
asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactLastModifiedDto>, std::string>>
list_artifacts_last_modified(repository_access::RepositoryGuard repository, lib::App& app,
                             lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::last_modified
