#pragma once
// The pull-request status shared by every side file of the data folder, which has no
// artifact identity: whether the working-tree file differs from `origin/main`, the
// operation a push would apply and whether the file is too broken to push. Which open
// pull request carries it, and the status commands, are above the pull-request side
// (app/commands/side_file_status.hpp). The status is blocking (it runs git); callers use
// the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands {

using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;

// The status of the data-relative `path` ("/"-separated). Without a data root, or when
// `<root>/.git` (links followed) is not a folder, nothing is divergent or blocked. The
// local file counts only as a regular file beneath the root (a link, folder or FIFO at
// the path is no file, and is never opened); `origin/main` is asked with one
// `cat-file --batch`, and a git that does not answer fails the status with its text: a
// failure never reads as absent or different. A local file is `blocked` when the caller
// says so; a file gone locally never is. `in_pr` passes through.
std::expected<CategoriesRegistryStatusDto, std::string> root_sidecar_status(const git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         std::string_view path,
                                                                         std::optional<std::uint32_t> in_pr,
                                                                         bool blocked);

// The blocked test of a root side file `name`: only a regular file beneath the root
// (no link, opened without blocking) whose content is UTF-8 text can be blocked; it is
// when the text holds a conflict region or `broken` (the format's reader and
// validator) says so. A file that cannot be read as UTF-8 text is not blocked.
bool root_sidecar_push_blocked(const std::filesystem::path& data_root, std::string_view name,
                               bool (*broken)(std::string_view text));

// What a push of a side file applies: its operation (none when it equals main), or the
// refusal when the file is blocked.
using PushOperation = std::expected<std::optional<ipc::dto::root_sidecars::RegistryOpDto>, std::string>;

// The `PushOperation` of a side file with `status` (`refusal` when it is blocked), or the
// status's own failure, kept apart: a git that did not answer is no blocked file.
std::expected<PushOperation, std::string> push_operation(
    const std::expected<CategoriesRegistryStatusDto, std::string>& status, std::string_view refusal);

}  // namespace veltrix_lib::commands
