#pragma once
// The git commands that talk to the hosting service: the fetch of `origin` and the
// fast-forward pull of its `main`, the only command here that changes the clone's branch
// and working files. Blocking; callers run them on the blocking worker pool.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/git/runner.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::git {

// The authorization pairs of `auth_header_env`, set after the scrub; none leaves git to
// the credential settings of the clone.
using CredentialEnvironment = std::optional<std::vector<EnvironmentPair>>;

// git in `folder` with the origin's extra arguments (`origin_for_credentials`) before
// `arguments`, scrubbed, then `credentials` set. Fails without a readable origin
// ("Could not read the origin of the data repository").
GitResult<GitCommand> git_command_with_credentials(
    const GitRunner& git, const std::filesystem::path& folder, std::vector<std::string> arguments,
    const CredentialEnvironment& credentials);

// `git fetch --prune origin` in `folder` under the runner's fetch limit (30 s). The
// answer is unjudged: the caller reads the status and standard error.
GitResult<GitOutput> fetch_origin(const GitRunner& git,
                                                const std::filesystem::path& folder,
                                                const CredentialEnvironment& credentials);

// `git pull --ff-only --no-rebase --no-autostash origin main` in `data_root` under the
// runner's pull limit (180 s). Git refuses rather than stash the user's edits (a clone
// configured with merge.autoStash would otherwise leave them in the stash with
// conflict markers in the tree). While it runs, `self_writes` holds the whole root for
// the limit and 10 seconds more; on every way out, an exception included, that entry
// is replaced by an ordinary one, and after a fast-forward every file that differs
// between the two commits its output names is settled there (one `git diff`; none when
// it moved nothing). A non-zero status (refused, not a fast-forward, authentication) is
// for the caller to judge.
GitResult<GitOutput> run_git_pull(const GitRunner& git,
                                                const std::filesystem::path& data_root,
                                                veltrix_lib::fs::self_writes::RecentSelfWrites& self_writes,
                                                const CredentialEnvironment& credentials);

}  // namespace veltrix_lib::git
