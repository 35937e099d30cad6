/*
 * Derives a side file's pending operation from two questions, whether it exists locally and
 * whether it exists on main, and compares contents only when both answers are yes.
 */
#include "app/commands/sidecar_status.hpp"

#include <sys/stat.h>

#include "app/commands/data_files.hpp"
#include "app/pr/git_cli/revisions.hpp"

namespace veltrix_lib::commands {

SidecarStatus root_sidecar_status(const pr::git_cli::GitRunner& git, const std::filesystem::path& data_root,
                                  std::string_view path, std::optional<std::uint32_t> in_pr, bool blocked) {
  using ipc::dto::root_sidecars::RegistryOpDto;
  SidecarStatus status;
  status.in_pr = in_pr;
  struct stat git_folder {};
  // An empty root would turn the path into a relative ".git", tested against the process's working
  // folder.
  if (data_root.empty() || ::stat((data_root / ".git").c_str(), &git_folder) != 0 || !S_ISDIR(git_folder.st_mode)) {
    return status;
  }
  auto local_entry = data_files::stat(data_root, path);
  const bool local = local_entry && S_ISREG(local_entry->st_mode);
  const bool on_main = pr::git_cli::blob_exists(git, data_root, path);
  if (!local) {
    if (on_main) {
      status.divergent_from_main = true;
      status.operation = RegistryOpDto::Delete;
    }
    return status;
  }
  status.blocked_invalid = blocked;
  // Local only gives Create, both with different contents give Update, and both with equal
  // contents leave the operation empty.
  if (!on_main) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Create;
  } else if (!pr::git_cli::disk_matches_origin_main(git, data_root, path)) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Update;
  }
  return status;
}

}  // namespace veltrix_lib::commands
