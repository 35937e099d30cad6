/*
 * Builds git command lines and environments and runs them as child processes under a time limit.
 * `git_command` joins the runner's program and environment with guarded arguments,
 * `scrub_git_environment` cleans the copy, and `run_git_with_timeout` runs it; `run_git` does all
 * three. `run_git_with_timeout` does not scrub, so whoever calls it directly must do so first.
 * Pairs from `auth_header_env` belong after the scrub, which removes `GIT_CONFIG_COUNT`.
 */
#include "app/git/runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/git/guarded_arguments.hpp"
#include "azure_devops/origin.hpp"
#include "core/base64.hpp"
#include "core/github_origin.hpp"
#include "platform/program_path.hpp"
#include "platform/unicode.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

// Searches the PATH of the environment passed in, not that of the running process; a missing PATH
// counts as empty. The error is kept as a value, so a runner can exist without git.
std::expected<std::filesystem::path, std::string> find_git(
    const platform::Environment& environment) {
  if (auto git = platform::find_program_on_path("git", environment.find("PATH").value_or("")))
    return *git;
  return std::unexpected("git was not found in the absolute entries of PATH");
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  // `tolower` is undefined for negative values, so bytes above 127 must pass through `unsigned
  // char`.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

platform::ChildCommand child_command(const GitCommand& command,
                                     const std::filesystem::path& program) {
  platform::ChildCommand child;
  child.program = program;
  child.arguments = command.arguments;
  child.environment = command.environment;
  child.working_folder = command.working_folder;
  return child;
}

}  // namespace

// `environment` has been moved from by the time the program is looked up, so the search reads the
// member `environment_`, which must be declared before `program_`. The lookup happens once per
// runner.
GitRunner::GitRunner(platform::Environment environment, GitLimits limits)
    : environment_(std::move(environment)), limits_(limits), program_(find_git(environment_)) {}

// `-c` settings count only before the subcommand, so they go in front: {"show", "x"} becomes
// {"-c", "core.fsmonitor=false", "show", "x"}. The setting keeps git from starting a file system
// monitor that a repository's configuration names.
std::vector<std::string> guarded_git_arguments(std::vector<std::string> arguments) {
  std::vector<std::string> argv{"-c", "core.fsmonitor=false"};
  argv.insert(argv.end(), std::make_move_iterator(arguments.begin()),
              std::make_move_iterator(arguments.end()));
  return argv;
}

GitCommand git_command(const GitRunner& runner, const std::filesystem::path& folder,
                       std::vector<std::string> arguments) {
  return GitCommand{runner.program(), guarded_git_arguments(std::move(arguments)), folder, runner.environment()};
}

void scrub_git_environment(GitCommand& command) {
  auto& environment = command.environment;
  // These variables can point git at another repository, index or configuration; without them the
  // working folder decides.
  for (std::string_view name :
       {"GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS",
        "GIT_CONFIG_COUNT", "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE",
        "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE", "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS",
        "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR"}) {
    environment.remove(name);
  }
  // A prompt would have nobody to answer it and would hold the run until its time limit.
  environment.set("GIT_TERMINAL_PROMPT", "0");
  environment.set("GCM_INTERACTIVE", "Never");
  environment.set("GIT_ASKPASS", "");
  environment.set("SSH_ASKPASS", "");
  // Keeps git's messages untranslated, which the English markers in `is_auth_failure` depend on.
  environment.set("LC_ALL", "C");
  environment.set("LANG", "C");
  // An inherited trace setting could write request headers, and so credentials, to a
  // file; "0" also overrides trace targets set in git's own configuration.
  environment.remove_prefixed("GIT_TRACE2");
  // Must follow the prefix removal, which would otherwise delete the `GIT_TRACE2` values set here.
  for (std::string_view name : {"GIT_TRACE", "GIT_TRACE_CURL", "GIT_CURL_VERBOSE", "GIT_TRACE2",
                                "GIT_TRACE2_EVENT", "GIT_TRACE2_PERF"}) {
    environment.set(name, "0");
  }
  environment.set("GIT_TRACE_REDACT", "1");
}

// Success means only that the process finished; its exit status is left to the caller.
GitResult<GitOutput> run_git_with_timeout(const GitRunner& runner, GitCommand command,
                                          std::chrono::milliseconds limit,
                                          std::optional<std::string> input) {
  platform::RunOptions options;
  options.input = std::move(input);
  options.time_limit = limit;
  options.kill_grace = runner.limits().kill_grace;
  options.secret_output = command.secret_output;
  if (!command.program) {
    // The input never reaches `run_child` on this path, so it is wiped here.
    if (options.input) platform::wipe_bytes(*options.input);
    return std::unexpected(GitError{GitErrorKind::spawn, command.program.error()});
  }
  auto output = platform::run_child(child_command(command, *command.program), std::move(options));
  // Only a timeout gets a fixed text; other failures pass through unchanged.
  if (!output && output.error().kind == GitErrorKind::timed_out) {
    return std::unexpected(GitError{GitErrorKind::timed_out, std::string(git_timeout_text)});
  }
  if (!output) return std::unexpected(std::move(output.error()));
  return std::move(*output);
}

GitResult<GitOutput> run_git(const GitRunner& runner, const std::filesystem::path& folder,
                             std::vector<std::string> arguments) {
  GitCommand command = git_command(runner, folder, std::move(arguments));
  scrub_git_environment(command);
  return run_git_with_timeout(runner, std::move(command), runner.limits().common);
}

bool is_auth_failure(std::string_view text) {
  if (text.find("401") != std::string_view::npos || text.find("403") != std::string_view::npos) {
    return true;
  }
  // The markers are lower case, so "Authentication failed" is found only after lowering.
  std::string lowered = lower_ascii(text);
  for (std::string_view marker : {"authentication", "could not read username", "invalid credentials"}) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::vector<EnvironmentPair>> auth_header_env(std::string_view origin,
                                                            std::string_view token) {
  origin = veltrix::platform::trim_white_space(origin);
  // The closing "/" ends the host name, so a longer host that merely begins the same does not
  // match. SSH origins and URLs with a user name before the host give none. The same prefix limits
  // the header to this host.
  const std::string prefix = "https://" + std::string(veltrix::github_web_host) + "/";
  if (!origin.starts_with(prefix)) return std::nullopt;
  std::string credential = "x-access-token:" + std::string(token);
  std::vector<EnvironmentPair> pairs{
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "http." + prefix + ".extraHeader"},
      {"GIT_CONFIG_VALUE_0", "Authorization: Basic " + veltrix::base64_encode(credential)},
  };
  // Wipes the plain form only: the returned pairs still carry the token in base64 and need the
  // same care.
  platform::wipe_bytes(credential);
  return pairs;
}

std::vector<std::string> proactive_auth_args(std::string_view origin) {
  auto parsed = veltrix::azure_devops::parse_devops_clone_url(origin);
  if (!parsed) return {};
  std::string web = veltrix::azure_devops::web_origin(*parsed);
  // Tied to this server's address, the settings leave other hosts alone. `proactiveAuth=basic`
  // makes git send credentials with the first request instead of waiting for a 401.
  return {"-c", "http." + web + ".proactiveAuth=basic", "-c", "http." + web + ".emptyAuth=false"};
}

std::expected<void, std::string> git_version_probe(const GitRunner& runner) {
  GitCommand command = git_command(runner, {}, {"--version"});
  scrub_git_environment(command);
  auto output = run_git_with_timeout(runner, std::move(command), runner.limits().common);
  // A timeout counts as invocable because the program did start. A non-zero exit passes too, since
  // it arrives as output.
  if (output || output.error().kind == GitErrorKind::timed_out) return {};
  return std::unexpected("git is not invocable: " + output.error().message);
}

}  // namespace veltrix_lib::git
