#pragma once
// The one way the application runs git: a prepared command with a scrubbed environment,
// run with drained pipes under a time limit; every run has one. All blocking; callers run
// them on the blocking worker pool.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/result.hpp"
#include "platform/child_process.hpp"

namespace veltrix_lib::git {

using namespace std::chrono_literals;

// A finished run: `status` with every byte of both output streams. A non-zero status is
// no failure here; each caller judges it.
using GitOutput = veltrix::platform::RunOutput;
// A run that did not finish (`GitError`): the program could not start (kind `spawn`), a
// pipe failed, or the time limit passed (kind `timed_out`, text "git subprocess exceeded
// its timeout").
using EnvironmentPair = std::pair<std::string, std::string>;

inline constexpr std::string_view git_timeout_text = "git subprocess exceeded its timeout";

// The time limits of the program's git calls, each passed by its call site.
inline constexpr auto worktree_probe_limit = 5s;
inline constexpr auto common_limit = 10s;
inline constexpr auto credential_limit = 15s;
inline constexpr auto clone_verification_limit = 20s;
inline constexpr auto fetch_limit = 30s;
inline constexpr auto history_limit = 30s;
inline constexpr auto pull_limit = 180s;

struct GitLimits {
  std::chrono::milliseconds common = common_limit;  // `run_git`, its reads and the version probe
  std::chrono::milliseconds fetch = fetch_limit;    // `git fetch --prune origin`
  std::chrono::milliseconds pull = pull_limit;      // the fast-forward pull of main
  std::chrono::milliseconds history = history_limit;  // a walk of main's whole history
  std::chrono::milliseconds cat_file_session = 60s;  // a whole object-reading session
  // After the limit git gets SIGTERM, so it can remove its lock files, then SIGKILL.
  std::chrono::milliseconds kill_grace = 2s;
};

// The git program and the settings every git call shares. Git is found once, on the
// PATH of `environment`, taking absolute entries only: a relative or empty entry is
// never searched, so a git planted in the current folder is never run. The
// environment is the base of every command's environment.
class GitRunner {
 public:
  explicit GitRunner(veltrix::platform::Environment environment =
                         veltrix::platform::Environment::inherited(),
                     GitLimits limits = {});

  // The absolute path of git, or why there is none.
  const std::expected<std::filesystem::path, std::string>& program() const { return program_; }
  const veltrix::platform::Environment& environment() const { return environment_; }
  const GitLimits& limits() const { return limits_; }

 private:
  veltrix::platform::Environment environment_;
  GitLimits limits_;
  std::expected<std::filesystem::path, std::string> program_;
};

// A prepared git command: what `scrub_git_environment` edits and the runners consume.
struct GitCommand {
  std::expected<std::filesystem::path, std::string> program;
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;  // empty: this process's current folder
  veltrix::platform::Environment environment;
  // The output may hold a credential: read as `RunOptions::secret_output`; the caller
  // wipes both buffers of the answer.
  bool secret_output = false;
};

// git with "-c", "core.fsmonitor=false" and then `arguments` in `folder`, the runner's
// environment not yet scrubbed. The setting keeps a repository's configuration from
// starting a program through any query, read-only ones included.
GitCommand git_command(const GitRunner& runner, const std::filesystem::path& folder,
                       std::vector<std::string> arguments);

// Removes the inherited variables that would point git at another repository or
// configuration, pins prompts, language and tracing off (GIT_TRACE_REDACT=1, so no
// inherited trace setting can write a credential to a file). Pairs a caller sets
// afterwards are kept. Every child runs in a session of its own, which stands in for
// the hidden console window.
void scrub_git_environment(GitCommand& command);

// Runs `command` under `limit`, writing `input` (wiped afterwards, on every path) to its
// standard input, else giving it the null device. At the limit git's process group is
// ended and the failure is "git subprocess exceeded its timeout".
GitResult<GitOutput> run_git_with_timeout(const GitRunner& runner,
                                                        GitCommand command,
                                          std::chrono::milliseconds limit,
                                          std::optional<std::string> input = {});

// git with `arguments` in `folder`, scrubbed, no input, the runner's common limit (10 s).
GitResult<GitOutput> run_git(const GitRunner& runner, const std::filesystem::path& folder,
                             std::vector<std::string> arguments);

// True when git's error text means failed authentication: "401" or "403" anywhere, or
// "authentication", "could not read username" or "invalid credentials" in any case.
bool is_auth_failure(std::string_view text);

// The environment that makes git send `token` as an HTTP Basic authorization header to
// the GitHub web host, or none when `origin` (trimmed) is not an HTTPS address there.
std::optional<std::vector<EnvironmentPair>> auth_header_env(std::string_view origin,
                                                            std::string_view token);

// The four "-c" arguments that make git authenticate at once against an Azure DevOps
// Server origin; empty for every other origin. They go before git's subcommand.
std::vector<std::string> proactive_auth_args(std::string_view origin);

// Whether git can be started: `git --version`, scrubbed, under the common limit. Any
// finished run counts, whatever its status, and so does one that hit the limit; only a
// failure to start answers "git is not invocable: " and the reason.
std::expected<void, std::string> git_version_probe(const GitRunner& runner);

}  // namespace veltrix_lib::git
