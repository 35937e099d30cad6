#pragma once
// The pull-request status shared by every side file of the data folder, which has no
// artifact identity: whether the working-tree file differs from `origin/main`, the
// operation a push would apply, whether the caller found it too broken to push, and the
// open pull request that carries it. Blocking: runs git; callers use the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/ipc/dto/root_sidecars.hpp"
#include "app/pr/git_cli/runner.hpp"

namespace veltrix_lib::commands {

struct SidecarStatus {
  bool divergent_from_main = false;
  std::optional<ipc::dto::root_sidecars::RegistryOpDto> operation;  // none when not divergent
  bool blocked_invalid = false;
  std::optional<std::uint32_t> in_pr;
  friend bool operator==(const SidecarStatus&, const SidecarStatus&) = default;
};

// The status of the data-relative `path` ("/"-separated). Without a data root, or when
// `<root>/.git` (links followed) is not a folder, nothing is divergent or blocked. The
// local file counts only as a regular file beneath the root (a link or a folder at the
// path is no file); `origin/main` is asked with git's `cat-file -e` and `show`, a failed
// run counting as absent or different. A local file is `blocked` when the caller says
// so; a file gone locally never is. `in_pr` passes through.
SidecarStatus root_sidecar_status(const pr::git_cli::GitRunner& git, const std::filesystem::path& data_root,
                                  std::string_view path, std::optional<std::uint32_t> in_pr, bool blocked);

}  // namespace veltrix_lib::commands
