// The repository: its context token, the data folder's boot state, a change of
// repository, the interface's preferences, the artifact list, the git identity and the
// publication status.
#include "app/commands/table/families.hpp"

#include "app/commands/app_update.hpp"
#include "app/data_folder/folder.hpp"
#include "app/commands/list.hpp"
#include "app/commands/navigation_preferences.hpp"
#include "app/commands/pr/git_identity.hpp"
#include "app/commands/pr/publication.hpp"
#include "app/commands/repository_change.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace data_folder_commands = commands::data_folder;

// The admission level varies most in this table, because some commands must answer while no
// repository is usable. `repository_context` and `repository_change_outcome` take
// `Admission::none`, so that a token or an outcome can be read during a replacement; raising
// either to `Admission::repository` would defeat that. Boot state, preparing a change, the pending
// change and the preferences check use `Admission::inspection`; confirming, recovering and
// installing an update use `Admission::request`. The string is the command's name, independent of
// the handler's: `list` runs `commands::list_written`. A row without a description still passes an
// empty string, which keeps the shape of the rows alike.
constexpr CommandTable kRepositoryRows{std::array{
    async_command<&commands::app_update::install_app_update>(
        "install_app_update", Admission::request, {"rid", "on_progress"},
        " Installs only an update resource that the configured, signed update feed returned,\n"
        " identified by `rid`, and reports progress through `on_progress`. Download and\n"
        " signature verification happen before the repository barrier is taken. The barrier\n"
        " (exclusive access to the repository) is then held on the blocking installer worker\n"
        " through the relaunch, so that an abandoned web view cannot admit new writes while that\n"
        " worker replaces the application."),
    direct_command<&data_folder_commands::repository_context>(
        "repository_context", Admission::none, {},
        " Returns an opaque token for the mounted runtime, even while the runtime is replacing\n"
        " repositories. The IPC bridge attaches this token to repository requests\n"
        " (`x-veltrix-repository-context`)."),
    direct_command<&data_folder_commands::data_folder_boot>(
        "data_folder_boot", Admission::inspection, {},
        " Reads the boot selection and the mounted state without repairing or resetting anything.\n"
        " A recovery result must never be rendered as the first-use wizard. Its body cannot fail:\n"
        " its result is the record itself."),
    async_command<&commands::repository_change::prepare_repository_change>(
        "prepare_repository_change", Admission::inspection, {"path"}, ""),
    async_command<&commands::repository_change::confirm_repository_change>(
        "confirm_repository_change", Admission::request, {"id"}, ""),
    async_command<&commands::repository_change::recover_repository_change>(
        "recover_repository_change", Admission::request, {}, ""),
    direct_command<&commands::repository_change::pending_repository_change>(
        "pending_repository_change", Admission::inspection, {}, ""),
    direct_command<&commands::repository_change::repository_change_outcome>(
        "repository_change_outcome", Admission::none, {"id"},
        " Reads the outcome of the change with the given `id`. A lost response must be reconciled\n"
        " even after the old web-view context was invalidated, so the command takes no repository\n"
        " guard and no context token; the identifier only reads its outcome and cannot mount or\n"
        " write a clone."),
    async_command<&commands::navigation_preferences::check_ui_preferences_file>(
        "check_ui_preferences_file", Admission::inspection, {},
        " Answers whether the interface preferences file exists. Global preferences remain\n"
        " readable during repository recovery so that the interface can keep the selected\n"
        " language. Presence comes from a strict disk read, never from the key-value store's\n"
        " cache, which may be empty after an ignored deserialization error."),
    async_command<&commands::navigation_preferences::get_navigation_preferences>(
        "get_navigation_preferences", Admission::repository, {}, ""),
    async_command<&commands::navigation_preferences::save_navigation_preferences>(
        "save_navigation_preferences", Admission::repository, {"preferences"}, ""),
    blocking_command<&commands::list_written>(
        "list", Admission::repository, {},
        " Lists every artifact's sidebar summary, including one whose file is not UTF-8 text."),
    async_command<&commands::pr::git_identity::configure_git_identity>(
        "configure_git_identity", Admission::admission, {"context", "name", "email"}, ""),
    direct_command<&commands::pr::publication::pr_publication_status>("pr_publication_status",
                                                                      Admission::repository, {}, ""),
    async_command<&commands::pr::publication::pr_reconcile_publication>("pr_reconcile_publication",
                                                                        Admission::repository, {}, ""),
}};

}  // namespace

// Publishes the rows above as a read-only view through the table's index. The table is a constant
// at namespace scope, so it exists for the whole run of the program and is not rebuilt on each
// call; calling this repeatedly is therefore harmless and needs no caching by the caller.
std::span<const CommandEntry> repository_rows() { return kRepositoryRows.index().entries; }

}  // namespace veltrix_lib::ipc
