#pragma once
// categories.yaml as the interface reads and saves it: the rows of every kind, and
// the guarded save that rebuilds the registry from them; and as a pull request
// publishes it: its status and the operation a push applies.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/side_files/status.hpp"
#include "core/categories.hpp"

namespace veltrix_lib::git {
class GitRunner;  // declared, not included: the list and the saves read this header too
}

namespace veltrix_lib::commands::categories {

using ipc::dto::root_sidecars::CategoriesDto;
using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;
using ipc::dto::root_sidecars::RegistryOpDto;
using ipc::dto::root_sidecars::CategoryEntryDto;
using ipc::dto::root_sidecars::SaveCategoriesOutcome;

// One row per entry, kind by kind in `kCategoryKinds` order, each kind in list order;
// the `extra` keys stay behind.
std::vector<CategoryEntryDto> category_entry_dtos(const veltrix::categories::CategoriesRegistry& registry);

// The display text of a reader or writer failure of the registry.
std::string registry_error_text(const veltrix::parser::FrontmatterError& error);

// Reads categories.yaml from the disk on every call. An empty root or a missing file
// is the empty read; a file that does not parse keeps its hash and gives its parse
// error. Fails with "read <path>: <error>", or the escape text for a link.
std::expected<CategoriesDto, std::string> load_categories_registry(const std::filesystem::path& data_root);

// The guarded save: the rows in their order, each kind's list taking them, each entry
// the `extra` of the first previous entry of its kind and key, the registry the
// previous top-level `extra`. Validation messages fail it joined by "; ".
std::expected<SaveCategoriesOutcome, std::string> save_categories_registry_impl(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<CategoryEntryDto>& entries, const std::optional<std::string>& expected_hash);

// The commands: each holds the workspace lock for its whole run ("workspace lock
// poisoned") and works on the workspace's data root.
std::expected<CategoriesDto, std::string> categories_registry_wrapper(repository_access::RepositoryGuard repository,
                                                                      lib::State<ManagedWorkspace> workspace);
std::expected<SaveCategoriesOutcome, std::string> save_categories_registry_wrapper(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<CategoryEntryDto> entries,
    std::optional<std::string> expected_hash);

// Whether the working-tree registry is too broken to push: a regular file beneath the
// root whose UTF-8 text holds a conflict region, does not parse or does not validate.
bool registry_push_blocked(const std::filesystem::path& data_root);

// The registry's pull-request status, with `in_pr` passed through. Runs git; fails
// with its text when git does not answer.
std::expected<CategoriesRegistryStatusDto, std::string> categories_file_status(const git::GitRunner& git,
                                                   const std::filesystem::path& data_root,
                                                   std::optional<std::uint32_t> in_pr);

// The operation a push of the registry applies now (none when it equals main), or "The
// categories registry has conflict markers or does not validate — resolve it before
// pushing.", or the status's failure. Runs git.
std::expected<PushOperation, std::string> registry_push_op(const git::GitRunner& git,
                                                                          const std::filesystem::path& data_root);

}  // namespace veltrix_lib::commands::categories
