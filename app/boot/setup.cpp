#include "app/boot/setup.hpp"

#include <memory>
#include <optional>
#include <system_error>

#include "app/boot/plugins.hpp"
#include "app/commands/data_folder.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/layout.hpp"
#include "app/data_folder/memory_rename.hpp"
#include "app/data_folder/selection.hpp"
#include "app/data_folder/switching.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/product.hpp"
#include "app/lib/profile_instance.hpp"
#include "app/pr/polling.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/release.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/target_requests.hpp"
#include "app/update_install/install.hpp"
#include "app/watcher/event.hpp"
#include "app/watcher/notify.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib {

std::vector<events::EventType> application_events() {
  return {events::event_type<ipc::dto::sync_events::SyncEvent>(), events::event_type<ipc::dto::pr_events::PrEvent>(),
          events::event_type<watcher::event::WatcherEvent>()};
}

std::expected<std::filesystem::path, std::string> log_folder() {
  auto folders = profile_instance::profile_folder_path();
  if (!folders) return std::unexpected(std::move(folders.error()));
  return folders->local / "logs";
}

std::optional<std::filesystem::path> keep_present_selection(const std::optional<std::filesystem::path>& path) {
  if (!path || !commands::data_folder::candidate_present(*path)) return std::nullopt;
  return path;
}

std::expected<void, std::string> activate_workflow_types_catalog(App& app,
                                                                 const std::optional<std::filesystem::path>& mounted) {
  auto lease = repository_access::try_exclusive_lease(app);
  if (!lease) return std::unexpected(lease.error());
  auto publication = data_folder::boot::withdraw_previous_catalog(app, *lease);
  if (!publication) return std::unexpected(std::move(publication.error()));
  if (mounted) return data_folder::boot::republish_workflow_types(std::move(*publication), *mounted);
  return {};
}

std::expected<void, std::string> setup_application(App& app, const std::vector<events::EventType>& events,
                                                   std::atomic<bool>& setup_finished) {
  namespace platform = veltrix::platform;
  events::mount_events(app, events);
  platform::log_info("veltrix_lib", "{} {} started", product::kName, product::kVersion);
  register_plugins(app);
  update_install::manage_settings(app);

  auto folders = profile_instance::profile_folder_path();
  if (!folders) return std::unexpected(folders.error());
  const std::filesystem::path& profile = folders->profile;
  std::error_code failed;
  std::filesystem::create_directories(profile, failed);
  if (failed) return std::unexpected("create " + profile.string() + ": " + failed.message());

  namespace selection = data_folder::selection;
  auto checked = data_folder::switching::check_pending_selection(profile / selection::kSelectionFile);
  std::optional<selection::BoundClone> record;
  if (checked) {
    record = std::move(*checked);
  } else {
    platform::log_warn("veltrix_lib", "saved data folder selection could not be loaded: {}",
                       selection::reason_text(checked.error()));
  }
  std::optional<std::filesystem::path> kept =
      keep_present_selection(record ? std::optional(record->path) : std::nullopt);

  auto self_writes = app.state<fs::self_writes::RecentSelfWrites>();
  if (!self_writes) self_writes = std::make_shared<fs::self_writes::RecentSelfWrites>();
  std::vector<data_folder::memory_rename::MemoryMigrationRecord> outcomes;
  std::optional<veltrix::workspace::Workspace> loaded;
  if (kept) {
    auto workspace = data_folder::load_selected_workspace({profile, *self_writes, outcomes}, *kept);
    if (workspace) {
      loaded = std::move(*workspace);
    } else {
      kept.reset();
    }
  }

  auto recovery = app.manage(std::make_shared<data_folder::boot::BootRecovery>());
  if (!checked || (record && !kept)) recovery->set();
  app.manage(std::make_shared<selection::MountedClone>(record));
  app.manage(std::make_shared<commands::ManagedWorkspace>());
  if (loaded) {
    if (auto installed = commands::install_workspace(app, std::move(*loaded)); !installed) return installed;
  }

  std::optional<std::filesystem::path> home;
  if (auto found = platform::known_folder(platform::KnownFolder::profile)) home = *found;
  auto sync_runtime = std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      std::move(home), profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json"));

  auto slot = std::make_shared<watcher::notify::WatcherSlot>();
  if (kept) {
    std::shared_ptr<sync::PollWake> sync_wake = sync_runtime->lock_even_if_poisoned()->poll_notify;
    auto started = watcher::notify::start_notify_watcher(app, *kept, self_writes, std::move(sync_wake));
    if (started) {
      *slot->lock_even_if_poisoned() = std::move(*started);
    } else {
      // Ending set-up here would fail every later start until the selection is removed
      // by hand (a clone too large for the inotify watch limit does it), so the folder
      // is dropped as a failed load drops it.
      platform::log_warn("veltrix_lib", "file watcher could not start: {}", started.error());
      if (auto emptied = commands::install_workspace(app, veltrix::workspace::Workspace::empty()); !emptied) {
        return emptied;
      }
      kept.reset();
      recovery->set();
    }
  }
  app.manage(std::move(slot));
  app.manage(self_writes);
  app.manage(std::move(sync_runtime));
  data_folder::memory_rename::report_outcomes(app, outcomes);

  integration::manage_flags(app, profile);
  bool pollers_started = false;
  if (auto activated = activate_workflow_types_catalog(app, kept); !activated) {
    recovery->set();
    platform::log_warn("veltrix_lib", "Corvane catalog activation needs recovery");
  } else if (kept) {
    sync::profile_migration::migrate_profile_copies(app);
    sync::polling::start_sync_poller(app);
    watcher::notify::refresh_watch_roots(app);
    sync::release::start_release_watcher(app);
    if (integration::corvane_integration_enabled(app)) sync::target_requests::start_target_requests_watcher(app);
    pollers_started = true;
  }

  // A front may have placed its own runtime first (the test bridge's, with its stand-in).
  app.manage(std::make_shared<pr::ManagedPrRuntime>(pr::profile_pr_runtime(profile)));
  if (pollers_started) pr::polling::start_pr_polling(app);

  setup_finished.store(true);
  return {};
}

}  // namespace veltrix_lib::lib
