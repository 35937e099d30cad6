/*
 * Turns a saved data-folder selection into the application's managed state, and carries on when
 * that selection is unusable. setup_application passes three values along: the checked record, the
 * folder kept from it and the workspace loaded from that folder; each can be empty although the
 * one before it is not. Error returns come from the configuration folder or from installing the
 * workspace.
 */
#include "app/lib/setup.hpp"

#include <memory>
#include <optional>
#include <system_error>

#include "app/commands/data_folder.hpp"
#include "app/commands/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/layout.hpp"
#include "app/data_folder/memory_rename.hpp"
#include "app/data_folder/selection.hpp"
#include "app/data_folder/switching.hpp"
#include "app/fs/self_writes.hpp"
#include "app/integration.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/pr/runtime.hpp"
#include "app/sync/runtime.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib {

std::vector<events::EventType> application_events() {
  return {events::event_type<ipc::dto::sync_events::SyncEvent>(),
          events::event_type<ipc::dto::pr_events::PrEvent>()};
}

std::expected<std::filesystem::path, std::string> log_folder() {
  auto local = veltrix::platform::known_folder(veltrix::platform::KnownFolder::local_app_data);
  if (!local) {
    return std::unexpected("the user's local state folder is unknown: neither XDG_STATE_HOME nor HOME names an "
                           "absolute folder");
  }
  return *local / "com.veltrix.app" / "logs";
}

std::optional<std::filesystem::path> keep_present_selection(const std::optional<std::filesystem::path>& path) {
  if (!path || !commands::data_folder::candidate_present(*path)) return std::nullopt;
  return path;
}

std::expected<void, std::string> setup_application(App& app, const std::vector<events::EventType>& events) {
  events::mount_events(app, events);

  auto config = app.config_dir();
  if (!config) return std::unexpected(config.error());
  std::error_code failed;
  std::filesystem::create_directories(*config, failed);
  if (failed) return std::unexpected("create " + config->string() + ": " + failed.message());

  namespace selection = data_folder::selection;
  auto checked = data_folder::switching::check_pending_selection(*config / selection::kSelectionFile);
  std::optional<selection::BoundClone> record;
  // A successful check may still hold no record: nothing was selected, which is not a failure and
  // raises no recovery flag.
  if (checked) {
    record = std::move(*checked);
  } else {
    veltrix::platform::log_warn("veltrix_lib", "saved data folder selection could not be loaded: {}",
                                selection::reason_text(checked.error()));
  }
  std::optional<std::filesystem::path> kept =
      keep_present_selection(record ? std::optional(record->path) : std::nullopt);

  // Placed ahead of the load because load_selected_workspace is handed this register.
  auto self_writes = app.manage(std::make_shared<fs::self_writes::RecentSelfWrites>());
  std::vector<data_folder::memory_rename::MemoryMigrationRecord> outcomes;
  std::optional<veltrix::workspace::Workspace> loaded;
  if (kept) {
    auto workspace = data_folder::load_selected_workspace({*config, *self_writes, outcomes}, *kept);
    if (workspace) {
      loaded = std::move(*workspace);
    } else {
      // Clearing the folder while `record` stays set is what raises the recovery flag below.
      kept.reset();
    }
  }

  // No selection gives false; a failed check, or a record whose folder was dropped or did not
  // load, gives true. Moving the value out of `checked` earlier does not change whether it counts
  // as successful.
  app.manage(std::make_shared<data_folder::boot::BootRecovery>(!checked || (record && !kept)));
  app.manage(std::make_shared<selection::MountedClone>(record));
  // The empty workspace goes in first, and install_workspace then puts the loaded one in its
  // place.
  app.manage(std::make_shared<commands::ManagedWorkspace>());
  if (loaded) {
    if (auto installed = commands::install_workspace(app, std::move(*loaded)); !installed) return installed;
  }
  app.manage(std::make_shared<pr::ManagedPrRuntime>());

  std::optional<std::filesystem::path> home;
  // An unknown home folder is passed on as an empty optional and does not end the set-up.
  if (auto found = veltrix::platform::known_folder(veltrix::platform::KnownFolder::profile)) home = *found;
  app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      std::move(home), *config / "sync-targets.json", *config / "sync-state.json", *config / "sync-log.json")));
  // `outcomes` was collected during the load and is reported only now, after the runtimes are
  // placed.
  data_folder::memory_rename::report_outcomes(app, outcomes);

  integration::manage_flags(app, *config);
  return {};
}

}  // namespace veltrix_lib::lib
