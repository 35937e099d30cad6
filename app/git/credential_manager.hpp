#pragma once
// Git Credential Manager for an Azure DevOps Server origin: finding it, clearing the
// clone's per-origin credential settings that would steer it, and reading the credential
// it stores. Every git and credential-manager process here runs quiet and
// non-interactive. Blocking; callers run them on the blocking worker pool.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "platform/wipe.hpp"

namespace veltrix::azure_devops {
struct DevOpsOrigin;
}
namespace veltrix_lib::ipc::dto::pr {
enum class AzureAuthFailure;  // app/ipc/dto/pr_account.hpp
}

namespace veltrix_lib::git {

using AzureAuthFailure = ipc::dto::pr::AzureAuthFailure;

inline constexpr std::string_view credential_manager_program = "git-credential-manager";

// Scrubs `command` (`scrub_git_environment`), then sets to "0" every variable of the
// runner's own environment whose name begins with "GIT_TRACE" (GIT_TRACE_REDACT keeps
// the scrub's "1"), and sets GCM_TRACE "0", GCM_TRACE_SECRETS and GCM_DEBUG "false"
// and GCM_INTERACTIVE "Never".
void credential_manager_env(const GitRunner& git, GitCommand& command);

// git with `arguments` in `root`, the credential manager's environment, no input and a
// 15-second limit: the output whatever its status, or `Storage` when git cannot run or
// times out.
std::expected<GitOutput, AzureAuthFailure> run_credential_git(const GitRunner& git,
                                                              const std::filesystem::path& root,
                                                              std::vector<std::string> arguments);

// Finds "git-credential-manager": in the absolute folders of the runner's PATH, then in
// git's exec path and in "bin" of its grandparent. Only the first existing file is
// tried; it must answer "--version" with status 0 within 15 seconds. Else `GcmMissing`.
std::expected<void, AzureAuthFailure> find_credential_manager(const GitRunner& git,
                                                              const std::filesystem::path& root);

// Makes sure the credential manager runs, removes the clone's local keys
// "credential.<clone URL>.<variable>" for provider, credentialStore, allowWindowsAuth,
// useHttpPath, username and helper (others stay), and answers the credential git
// holds for the origin. Failures: `GcmMissing`; `Storage` when the configuration
// cannot be listed or a key removed (earlier removals stay); `MissingCredential`, or
// `WindowsAccount` for an account name.
std::expected<veltrix::platform::SecretText, AzureAuthFailure> configure_credential_helper(
    const GitRunner& git, const std::filesystem::path& root,
    const veltrix::azure_devops::DevOpsOrigin& origin);

}  // namespace veltrix_lib::git
