#include "app/git/credential_manager.hpp"

#include "app/git/credential_fill.hpp"
#include "app/git/credential_keys.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "azure_devops/origin.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

// The per-origin variables that steer the credential manager, in removal order.
constexpr std::string_view origin_variables[] = {"provider",    "credentialStore",
                                                 "allowWindowsAuth", "useHttpPath",
                                                 "username",    "helper"};

std::vector<std::filesystem::path> candidate_files(const GitRunner& git,
                                                   const std::filesystem::path& root) {
  std::vector<std::filesystem::path> candidates;
  std::string_view path_list = git.environment().find("PATH").value_or("");
  for (std::size_t start = 0; start <= path_list.size();) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::filesystem::path folder(path_list.substr(start, end - start));
    // A relative entry would let the current folder pick the program.
    if (folder.is_absolute()) candidates.push_back(folder / credential_manager_program);
    start = end + 1;
  }
  auto exec = run_credential_git(git, root, {"--exec-path"});
  if (exec && exec->status.success() && platform::is_valid_utf8(exec->stdout_bytes)) {
    std::string_view text = platform::trim_white_space(exec->stdout_bytes);
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    std::filesystem::path exec_path(text);
    if (exec_path.is_absolute()) {
      candidates.push_back(exec_path / credential_manager_program);
      std::filesystem::path parent = exec_path.parent_path();
      std::filesystem::path grandparent = parent.parent_path();
      if (parent != exec_path && grandparent != parent) {
        candidates.push_back(grandparent / "bin" / credential_manager_program);
      }
    }
  }
  return candidates;
}

}  // namespace

void credential_manager_env(const GitRunner& git, GitCommand& command) {
  scrub_git_environment(command);
  for (const auto& [name, value] : git.environment().entries()) {
    if (name.starts_with("GIT_TRACE") && name != "GIT_TRACE_REDACT") command.environment.set(name, "0");
  }
  command.environment.set("GCM_TRACE", "0");
  command.environment.set("GCM_TRACE_SECRETS", "false");
  command.environment.set("GCM_DEBUG", "false");
  command.environment.set("GCM_INTERACTIVE", "Never");
}

std::expected<GitOutput, AzureAuthFailure> run_credential_git(const GitRunner& git,
                                                              const std::filesystem::path& root,
                                                              std::vector<std::string> arguments) {
  GitCommand command = git_command(git, root, std::move(arguments));
  credential_manager_env(git, command);
  auto output = run_git_with_timeout(git, std::move(command), credential_limit);
  if (!output) return std::unexpected(AzureAuthFailure::Storage);
  return std::move(*output);
}

std::expected<void, AzureAuthFailure> find_credential_manager(const GitRunner& git,
                                                              const std::filesystem::path& root) {
  for (const auto& candidate : candidate_files(git, root)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
    GitCommand command{candidate, {"--version"}, root, git.environment()};
    credential_manager_env(git, command);
    command.secret_output = true;
    auto output = run_git_with_timeout(git, std::move(command), credential_limit);
    if (!output) return std::unexpected(AzureAuthFailure::GcmMissing);
    const bool works = output->status.success();
    platform::wipe_allocation(output->stdout_bytes);
    platform::wipe_allocation(output->stderr_bytes);
    if (!works) return std::unexpected(AzureAuthFailure::GcmMissing);
    return {};
  }
  return std::unexpected(AzureAuthFailure::GcmMissing);
}

std::expected<veltrix::platform::SecretText, AzureAuthFailure> configure_credential_helper(
    const GitRunner& git, const std::filesystem::path& root,
    const veltrix::azure_devops::DevOpsOrigin& origin) {
  if (auto found = find_credential_manager(git, root); !found) return std::unexpected(found.error());

  auto listed = run_credential_git(
      git, root, {"config", "--local", "--name-only", "--get-regexp", "^credential\\."});
  if (!listed) return std::unexpected(listed.error());
  std::string listing;
  if (listed->status.success()) {
    if (!platform::is_valid_utf8(listed->stdout_bytes)) {
      return std::unexpected(AzureAuthFailure::Storage);
    }
    listing = std::move(listed->stdout_bytes);
  } else if (listed->status.signal != 0 || listed->status.code != 1) {  // 1: no key matched
    return std::unexpected(AzureAuthFailure::Storage);
  }

  const std::string prefix = "credential." + origin.clone_url + ".";
  for (std::string_view variable : origin_variables) {
    std::string key = prefix + std::string(variable);
    if (!commands::pr::credential_line_matches(listing, prefix, key)) continue;
    auto removed = run_credential_git(git, root, {"config", "--local", "--unset-all", key});
    if (!removed) return std::unexpected(removed.error());
    // 5: the key was already gone.
    if (removed->status.signal != 0 || (removed->status.code != 0 && removed->status.code != 5)) {
      return std::unexpected(AzureAuthFailure::Storage);
    }
  }

  FilledCredential filled = credential_fill(git, origin.clone_url, root);
  if (filled.credential) return std::move(*filled.credential);
  return std::unexpected(filled.refused ? AzureAuthFailure::WindowsAccount
                                        : AzureAuthFailure::MissingCredential);
}

}  // namespace veltrix_lib::git
