#include "app/boot/setup.hpp"

#include <fcntl.h>

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "app/boot/plugins.hpp"
#include "app/commands/list.hpp"
#include "app/data_folder/folder.hpp"
#include "app/sync/registry.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/layout.hpp"
#include "app/data_folder/memory_rename.hpp"
#include "app/data/selection.hpp"
#include "app/data_folder/switching.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/product.hpp"
#include "app/lib/profile_instance.hpp"
#include "app/pr/polling.hpp"
#include "app/pr/pull_kept.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/free_memory.hpp"
#include "app/sync/release.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target_requests.hpp"
#include "app/sync/watch_roots.hpp"
#include "app/update_install/install.hpp"
#include "app/watcher/event.hpp"
#include "app/watcher/notify.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"
#include "platform/temp_sibling.hpp"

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
  if (!path || !data_folder::selection::candidate_present(*path)) return std::nullopt;
  return path;
}

// Removes the temporaries that writes cut short by a crash left in `folder` and below.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  auto opened = veltrix::platform::open_folder(folder);
  if (!opened) return;
  for (const auto& removed : veltrix::platform::sweep_stale_temp_siblings(opened->get(), folder, true)) {
    veltrix::platform::log_warn("veltrix_lib", "removed {}, left by an interrupted write", removed.string());
  }
}

// The data folder's sweep runs once the load is done, not beside it, whose scan it
// slowed on a few cores; it takes only the temporaries whose writer is gone, so a
// write under way is left alone. Joined when the application goes.
struct StaleTemporariesSweep {
  std::jthread thread;
};

// The same in the folders the sync writes of every stored target and of the home
// folder: the root itself, and the agent tools' folders below it.
void remove_stale_target_temporaries(const std::filesystem::path& targets_file,
                                     const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> roots;
  if (home) roots.push_back(*home);
  if (auto targets = sync::storage::load_targets(targets_file)) {
    for (const auto& [context, list] : targets->by_context) {
      for (const auto& target : list) roots.emplace_back(target.path);
    }
  }
  for (const std::filesystem::path& root : roots) {
    auto opened = veltrix::platform::open_folder(root);
    if (!opened) continue;
    std::vector<std::filesystem::path> removed =
        veltrix::platform::sweep_stale_temp_siblings(opened->get(), root, false);
    for (const char* tool : {".claude", ".codex", ".agents", ".gemini"}) {
      veltrix::platform::FileDescriptor folder(
          ::openat(opened->get(), tool, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder.is_open()) continue;
      for (auto& path : veltrix::platform::sweep_stale_temp_siblings(folder.get(), root / tool, true)) {
        removed.push_back(std::move(path));
      }
    }
    for (const auto& path : removed) {
      veltrix::platform::log_warn("veltrix_lib", "removed {}, left by an interrupted write", path.string());
    }
  }
}

// The merge copies of a merge cut short by a crash: no other instance uses the folder.
void clear_merge_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && std::filesystem::remove(it->path(), ignored)) {
      veltrix::platform::log_warn("veltrix_lib", "removed {}, left by an interrupted merge", it->path().string());
    }
  }
}

// Names each set of edits that a pull kept and never put back, and what to do with it.
void report_kept_pull_edits() {
  auto sets = pr::pull::leftover_kept_sets();
  if (!sets) {
    veltrix::platform::log_warn("veltrix_lib", "edits a pull kept cannot be listed: {}", sets.error());
    return;
  }
  for (const std::filesystem::path& set : *sets) {
    veltrix::platform::log_warn("veltrix_lib", "{}", pr::pull::unfinished_pull_text(set));
  }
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
  sync::limit_allocator_arenas();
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
  // The profile lock is held: no other instance writes here.
  remove_stale_temporaries(profile);
  remove_stale_temporaries(folders->local);
  clear_merge_temporaries(folders->local / "tmp");
  report_kept_pull_edits();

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

  std::optional<std::filesystem::path> home;
  if (auto found = platform::known_folder(platform::KnownFolder::profile)) home = *found;
  remove_stale_target_temporaries(profile / "sync-targets.json", home);
  auto sync_runtime = std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      std::move(home), profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json"));

  std::vector<data_folder::memory_rename::MemoryMigrationRecord> outcomes;
  std::optional<veltrix::workspace::Workspace> loaded;
  std::optional<watcher::notify::WatcherHandle> watcher;
  bool watcher_failed = false;
  const std::optional<std::filesystem::path> swept = kept;
  if (kept) {
    // The scan places each folder's watch before it reads the folder, so an edit made
    // while it reads raises an event.
    std::optional<watcher::notify::PlantedWatcher> planted;
    auto plant_watcher = [&]() -> std::expected<veltrix::workspace::FolderVisits*, std::string> {
      std::shared_ptr<lib::PollWake> sync_wake = sync_runtime->lock_even_if_poisoned()->poll_notify;
      auto made = watcher::notify::plant_tracking_watcher(app, *kept, self_writes, std::move(sync_wake));
      if (!made) {
        watcher_failed = true;
        return std::unexpected(std::move(made.error()));
      }
      return &planted.emplace(std::move(*made)).visits();
    };
    auto workspace = data_folder::load_selected_workspace({profile, *self_writes, outcomes}, *kept, plant_watcher);
    if (workspace && planted) {
      if (auto started = planted->start()) {
        watcher.emplace(std::move(*started));
      } else {
        watcher_failed = true;
        workspace = std::unexpected(std::move(started.error()));
      }
    }
    planted.reset();
    if (workspace) {
      loaded = std::move(*workspace);
    } else {
      if (watcher_failed) {
        // Ending set-up here would fail every later start until the selection is
        // removed by hand (a clone too large for the inotify watch limit does it), so
        // the folder is dropped as a failed load drops it.
        platform::log_warn("veltrix_lib", "file watcher could not start: {}", workspace.error());
      }
      watcher.reset();
      kept.reset();
    }
  }

  if (swept) {
    app.manage(std::make_shared<StaleTemporariesSweep>(
        StaleTemporariesSweep{std::jthread([folder = *swept] { remove_stale_temporaries(folder); })}));
  }

  auto recovery = app.manage(std::make_shared<data_folder::boot::BootRecovery>());
  if (!checked || (record && !kept)) recovery->set();
  app.manage(std::make_shared<selection::MountedClone>(record));
  app.manage(std::make_shared<commands::ManagedWorkspace>());
  if (loaded) {
    if (auto installed = commands::install_workspace(app, std::move(*loaded)); !installed) return installed;
    commands::read_text_summaries_ahead(app);
  }

  auto slot = std::make_shared<watcher::notify::WatcherSlot>();
  if (watcher) *slot->lock_even_if_poisoned() = std::move(*watcher);
  app.manage(std::move(slot));
  app.manage(self_writes);
  app.manage(std::move(sync_runtime));
  data_folder::memory_rename::report_outcomes(app, outcomes);

  integration::manage_flags(app, profile);
  bool pollers_started = false;
  const auto activated = activate_workflow_types_catalog(app, kept);
  if (kept) watcher::notify::close_watch_gap(app);
  if (!activated) {
    recovery->set();
    platform::log_warn("veltrix_lib", "Corvane catalog activation needs recovery");
  } else if (kept) {
    commands::target::pause_targets_beside_clone(profile / "sync-targets.json", *kept);
    sync::profile_migration::migrate_profile_copies(app);
    // Before the poller: nothing else writes the state yet.
    if (auto moved = sync::storage::migrate_to_target_records(profile / "sync-state.json"); !moved) {
      platform::log_warn("veltrix_lib", "the sync state stays in one file for now: {}", moved.error());
    }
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
