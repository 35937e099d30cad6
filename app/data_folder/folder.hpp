#pragma once
// The bodies of the data-folder commands the interface calls before and during its
// normal work: the token, the boot state, the selection, the presence probes, the
// wizard's validation of a picked clone and the listing of its named contexts.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/candidate.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

// Declared, not included: the set-up and the command-line mode read this header too.
namespace veltrix_lib::ipc::dto::data_folder {
struct DataFolderBootDto;
struct DataFolderValidationDto;
}  // namespace veltrix_lib::ipc::dto::data_folder

namespace veltrix_lib::commands::data_folder {

// The repository-context token of the mounted runtime, "<uuid>/<generation>"; not
// gated, never fails.
std::string repository_context(lib::App& app);

// Which of three situations the interface starts in, from the selection `file` (a
// pending change allowed), the data root of the mounted workspace (empty: nothing
// mounted) and the recovery flag. Nothing selected is `unselected`, unless a clone is
// mounted or the flag is set (`missing_selection`); a selection whose clone does not
// check out, or that names another folder than the mounted one, needs recovery; else
// `selected`, `mounted` only when the clone is mounted, the flag clear and no change
// pending. Reads, never writes.
ipc::dto::data_folder::DataFolderBootDto boot_state(const std::filesystem::path& file,
                                                    const std::filesystem::path& mounted_root, bool recovery_flag);

// The boot state of the profile's selection against the mounted workspace, worked out
// under the workspace lock. An unknown profile folder or a poisoned lock is
// `recovery_required` with `unavailable`; every recovery answer also sets the boot's
// recovery flag. Never fails; repairs nothing.
ipc::dto::data_folder::DataFolderBootDto data_folder_boot(repository_access::InspectionGuard inspection, lib::App& app,
                                                          lib::State<ManagedWorkspace> workspace);

// The selected folder as text (not UTF-8: U+FFFD), or null when nothing is selected;
// the clone is not checked. Creates the profile folder. Fails with the profile's
// error, or the saved-state kind's text.
asio::awaitable<std::expected<std::optional<std::string>, std::string>> get_data_folder_path(
    repository_access::RepositoryGuard repository, lib::App& app);

// The first-use selection of `path` (`save_first_selection`): never replaces another
// selection, writes nothing when the same clone is selected again. Creates the
// profile folder. Fails with the profile's error or the selection error's display.
asio::awaitable<std::expected<std::monostate, std::string>> set_data_folder_path(
    repository_access::RepositoryGuard repository, lib::App& app, std::string path);

// Whether the mounted folder still has `contexts` and `.git`; false while the boot
// needs recovery or nothing is mounted. A false answer for a mounted folder sets the
// recovery flag. Fails with "workspace lock poisoned".
std::expected<bool, std::string> data_folder_present(repository_access::InspectionGuard inspection, lib::App& app,
                                                     lib::State<ManagedWorkspace> workspace);

// `candidate_present` of any folder, for the wizard; runs no git.
std::expected<bool, std::string> data_folder_candidate_present(repository_access::RepositoryGuard repository,
                                                               std::string path);

// The wizard's checks of a picked folder, in order: `contexts` and `.git` are
// directories (links followed), `git remote get-url origin` answers a URL, and that URL
// begins with "https://", "ssh://" or "git@" (exact). Every failure is a
// `structural_fail`; `repo_url` and every detail that shows the URL lose its
// credentials (`strip_origin_credentials`), and a failed git run never shows git's
// output. No probe of the remote runs. Blocking: one git run of at most 10 seconds.
ipc::dto::data_folder::DataFolderValidationDto validate_all(const git::GitRunner& git,
                                                            const std::filesystem::path& path);

// `validate_all` on a blocking worker that keeps the inspection lease until git has
// ended. Fails with the profile's error, or "Folder validation worker failed".
asio::awaitable<std::expected<ipc::dto::data_folder::DataFolderValidationDto, std::string>> validate_data_folder(
    repository_access::InspectionGuard inspection, lib::App& app, std::string path);

// `named_context_slugs` of the data root `repo_root`, which need not be the mounted one.
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_named_contexts(
    repository_access::RepositoryGuard repository, std::string repo_root);

}  // namespace veltrix_lib::commands::data_folder
