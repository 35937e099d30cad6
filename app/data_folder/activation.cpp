// The activation of a data folder, the remount and the locked entry of a change around
// it, declared in app/data_folder/switching.hpp and app/data_folder/change.hpp.
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/git/app_runner.hpp"
#include "app/data_folder/folder.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/change.hpp"
#include "app/data_folder/layout.hpp"
#include "app/data_folder/memory_rename.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/repository_context.hpp"
#include "app/pr/polling.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/release.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/target_requests.hpp"
#include "app/sync/watch_roots.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/watcher/notify.hpp"
#include "platform/path_components.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view text) { return Failure(std::string(text)); }

constexpr std::string_view kProfileUnavailable = "Profile is unavailable";
constexpr std::string_view kSyncStateUnavailable = "Sync state unavailable";

// "data-folder.json" beside the sync runtime's "sync-state.json".
std::expected<std::filesystem::path, std::string> runtime_selection_file(sync::ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return fail(kSyncStateUnavailable);
  return std::filesystem::path((*held)->state_path).replace_filename(selection::kSelectionFile);
}

std::expected<std::filesystem::path, std::string> profile_selection_file(lib::App& app) {
  auto profile = app.config_dir();
  if (!profile) return fail(kProfileUnavailable);
  return *profile / selection::kSelectionFile;
}

// Step 1, a re-activation while the boot needs recovery and no change is journalled:
// only the saved folder, still a valid clone, may be mounted again.
std::expected<void, std::string> check_reactivation(lib::App& app, const std::filesystem::path& data_root) {
  auto file = profile_selection_file(app);
  if (!file) return std::unexpected(std::move(file.error()));
  auto saved = selection::require_saved_selection(*file, data_root);
  if (!saved && saved.error() == selection::kRestoreSelection) return saved;
  // Validation before the identity check, so that a saved folder that lost `.git` reads
  // as no valid clone rather than as an unverifiable one.
  const auto validation = commands::data_folder::validate_all(git::app_git_runner(app), data_root);
  if (!std::holds_alternative<ipc::dto::data_folder::DataFolderValidationDto::Ok>(validation.value)) {
    return fail("The saved data folder is not a valid clone");
  }
  return saved;
}

// Step 2: the clone to record as mounted once the folder is.
std::expected<std::optional<selection::BoundClone>, std::string> expected_clone(
    lib::App& app, const std::filesystem::path& data_root, const std::optional<Committed>& journal) {
  if (journal) return journal->destination;
  if (!app.state<selection::MountedClone>()) return std::nullopt;
  auto file = profile_selection_file(app);
  if (!file) return std::unexpected(std::move(file.error()));
  auto saved = check_pending_selection(*file);
  if (!saved) return fail(selection::display_text(saved.error()));
  if (!*saved) return fail("No saved data clone");
  if (!veltrix::platform::same_path((*saved)->path.native(), data_root.native())) {
    return fail("The saved selection changed before activation");
  }
  return std::move(*saved);
}

// What step 3 holds until activation ends. Declared before everything else activation
// keeps, so that it is released last: the session lock first, then the write gate.
struct PullRequestHold {
  std::optional<pr::WriteHold> guards;
  pr::SessionLockHandle session;
  std::optional<pr::SessionLock::Access> session_access;
};

// Step 3: no pull-request write or background read may run while the folder changes,
// and the session of the previous folder ends.
std::expected<void, std::string> hold_pull_requests(lib::App& app, pr::ManagedPrRuntime& runtime,
                                                    PullRequestHold& hold) {
  pr::WriteGateHandle gate;
  {
    auto held = runtime.lock();
    if (!held) return fail(pr::kPrStateUnavailable);
    gate = (*held)->write_gate;
    hold.session = (*held)->session_lock;
  }
  hold.guards = pr::try_hold_write(*gate);
  if (!hold.guards) {
    return fail("A repository operation is running. Try changing the folder again when it finishes.");
  }
  auto session = hold.session->lock();
  if (!session) return fail(pr::kSessionStateUnavailable);
  hold.session_access.emplace(std::move(*session));
  auto held = runtime.lock();
  if (!held) return fail(pr::kPrStateUnavailable);
  pr::session::reset_for_data_folder_switch(app, **held);
  return {};
}

// Step 5: the new workspace, not installed yet, scanned after `before_scan`.
std::expected<veltrix::workspace::Workspace, std::string> load_workspace(const ActivationState& state,
                                                                        const std::filesystem::path& data_root,
                                                                        const std::optional<Committed>& journal,
                                                                        const BeforeScan& before_scan) {
  if (journal) {
    auto ready = before_scan();
    if (!ready) return std::unexpected(std::move(ready.error()));
    auto loaded = veltrix::workspace::Workspace::load(data_root, *ready);
    if (!loaded) return std::unexpected("load workspace: " + loaded.error().message());
    return std::move(*loaded);
  }
  auto file = runtime_selection_file(*state.sync_runtime);
  if (!file) return std::unexpected(std::move(file.error()));
  return scaffold_and_scan(*file, data_root, before_scan);
}

// The new folder's watcher, whose watches the scan places as it walks so that an edit
// made while the scan reads, or after, raises an event; the old watcher keeps its slot
// until step 10.
struct NextWatcher {
  std::shared_ptr<lib::PollWake> wake;
  std::optional<watcher::notify::PlantedWatcher> planted;
  std::expected<watcher::notify::WatcherHandle, std::string> started = std::unexpected(std::string());
};

veltrix::workspace::FolderVisits* plant_next_watcher(lib::App& app, const ActivationState& state,
                                                     const std::filesystem::path& data_root, NextWatcher& next) {
  next.wake = state.sync_runtime->lock_even_if_poisoned()->poll_notify;
  auto planted = watcher::notify::plant_tracking_watcher(app, data_root, state.self_writes, next.wake);
  if (!planted) {
    next.started = std::unexpected(std::move(planted.error()));
    return nullptr;
  }
  return &next.planted.emplace(std::move(*planted)).visits();
}

// Step 10: the old watcher stops and the new one takes its slot; a new one that cannot
// start leaves the slot empty.
std::expected<void, std::string> replace_watcher(lib::App& app, const ActivationState& state,
                                                 const std::filesystem::path& data_root, NextWatcher& next) {
  auto slot = state.watcher_slot->lock();
  if (!slot) return fail(watcher::notify::kWatcherSlotPoisoned);
  // Unless the new one could not start: the old one's watches may be what stops it.
  if (**slot && next.started) (**slot)->close_beside();
  (*slot)->reset();
  if (!next.started) {
    // Beside the old watcher it may have met the watch limit that it fits alone. Its
    // first take is whole, so the gap is closed by a whole reload.
    next.started = watcher::notify::start_notify_watcher(app, data_root, state.self_writes, next.wake);
    if (!next.started) return std::unexpected("spawn watcher: " + next.started.error());
  }
  **slot = std::move(*next.started);
  return {};
}

// The previous workspace: its ten thousand texts take milliseconds to free, which
// nothing need wait for, least of all a remount under the exclusive gate.
void free_beside(veltrix::workspace::Workspace previous) {
  try {
    std::thread([gone = std::move(previous)] {}).detach();
  } catch (const std::system_error&) {
    // No thread: freed here.
  }
}

// Step 14: what runs once per process starts only where it is not running yet.
void start_background_work(lib::App& app) {
  sync::profile_migration::migrate_profile_copies(app);
  sync::polling::start_sync_poller(app);
  pr::polling::start_pr_polling(app);
  sync::release::start_release_watcher(app);
  if (integration::corvane_integration_enabled(app)) sync::target_requests::start_target_requests_watcher(app);
  watcher::notify::refresh_watch_roots(app);
}

}  // namespace

ActivationState managed_activation_state(lib::App& app) {
  ActivationState state{app.state<commands::ManagedWorkspace>(), app.state<watcher::notify::WatcherSlot>(),
                        app.state<sync::ManagedSyncRuntime>(), app.state<fs::self_writes::RecentSelfWrites>()};
  if (!state.workspace || !state.watcher_slot || !state.sync_runtime || !state.self_writes) {
    throw std::logic_error("activation runs before set-up placed its state");
  }
  return state;
}

std::expected<void, std::string> activate_data_folder(lib::App& app,
                                                      const repository_access::ExclusiveRepositoryLease& lease,
                                                      const ActivationState& state,
                                                      const std::filesystem::path& data_root,
                                                      const std::optional<Committed>& journal) {
  PullRequestHold pull_requests;

  auto recovery = app.state<boot::BootRecovery>();
  if (recovery && !journal && recovery->is_set()) {
    if (auto checked = check_reactivation(app, data_root); !checked) return checked;
  }
  // Checked before the flag goes up: a remount of a folder that is not the saved
  // clone changes nothing, so the mounted workspace must stay usable.
  auto expected = expected_clone(app, data_root, journal);
  if (!expected) return std::unexpected(std::move(expected.error()));
  // A remount advances the generation only now: its refusals above leave the page's
  // token valid. A switch advanced it before its own checks.
  if (!journal) repository_context::context(app)->advance();
  if (recovery) recovery->set();

  if (auto pr_runtime = app.state<pr::ManagedPrRuntime>()) {
    if (auto held = hold_pull_requests(app, *pr_runtime, pull_requests); !held) return held;
  }

  memory_rename::report_outcomes(app, memory_rename::run_migration(data_root, *state.self_writes));

  // A watcher that cannot start fails the switch at step 10, after the new workspace is
  // installed, as it did when it started there.
  NextWatcher next_watcher;
  auto loaded = load_workspace(state, data_root, journal, [&]() -> std::expected<veltrix::workspace::FolderVisits*, std::string> {
    return plant_next_watcher(app, state, data_root, next_watcher);
  });
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (next_watcher.planted) next_watcher.started = next_watcher.planted->start();
  next_watcher.planted.reset();
  auto seam = app.state<ActivationSeam>();
  if (seam && seam->after_load) seam->after_load();

  auto publication = boot::withdraw_previous_catalog(app, lease);
  if (!publication) return std::unexpected(std::move(publication.error()));

  {
    auto held = state.sync_runtime->lock();
    if (!held) return fail(sync::kSyncRuntimePoisoned);
    if (auto rebuilt = (*held)->rebuild_for_clone(); !rebuilt) return rebuilt;
    *sync::withdrawal_records(app) = {};
  }

  {
    auto held = state.workspace->lock();
    if (!held) return fail(commands::kWorkspacePoisoned);
    free_beside(std::exchange(**held, std::move(*loaded)));
  }

  if (auto replaced = replace_watcher(app, state, data_root, next_watcher); !replaced) return replaced;

  if (auto mounted = app.state<selection::MountedClone>(); mounted && *expected) {
    if (auto set = mounted->set(**expected); !set) return fail(selection::display_text(set.error()));
  }

  if (auto published = boot::republish_workflow_types(std::move(*publication), data_root); !published) {
    return published;
  }

  if (journal) {
    if (seam && seam->before_commit) seam->before_commit();
    auto file = runtime_selection_file(*state.sync_runtime);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto committed = save_verified_selection(*file, *journal); !committed) return committed;
  }

  // Before the pollers read the workspace.
  watcher::notify::close_watch_gap(app);
  start_background_work(app);
  if (recovery) recovery->clear();
  return {};
}

std::expected<void, std::string> activate_data_folder_locked(lib::App& app,
                                                             const repository_access::ExclusiveRepositoryLease& lease,
                                                             const Committed& committed) {
  const ActivationState state = managed_activation_state(app);
  auto file = runtime_selection_file(*state.sync_runtime);
  if (!file) return std::unexpected(std::move(file.error()));
  auto journal = load_selection_journal(*file);
  if (!journal) return fail(saved_state::failure_message(journal.error()));
  if (!*journal || (*journal)->committed != committed) return fail("The pending repository selection changed");
  const selection::BoundClone& destination = committed.destination;
  auto candidate = selection::inspect_candidate(git::app_git_runner(app), destination.path);
  if (!candidate) return std::unexpected(std::move(candidate.error()));
  if (!veltrix::platform::same_path(candidate->path.native(), destination.path.native()) ||
      candidate->identity != destination.identity || candidate->origin_url != committed.origin_url) {
    return fail("The selected clone or remote changed before activation");
  }
  boot::mark_boot_recovery(app);
  repository_context::context(app)->advance();
  return activate_data_folder(app, lease, state, destination.path, committed);
}

std::expected<void, std::string> remount_worker(lib::App& app, std::string_view admitted_token,
                                                const std::filesystem::path& data_root,
                                                repository_access::ExclusiveRepositoryLease lease) {
  std::optional<repository_access::ExclusiveRepositoryLease> held(std::move(lease));
  ReleaseThenWake finish(app, held);

  if (auto unchanged = repository_access::ensure_context_unchanged(app, admitted_token); !unchanged) {
    return unchanged;
  }
  return activate_data_folder(app, *held, managed_activation_state(app), data_root, std::nullopt);
}

ReleaseThenWake::~ReleaseThenWake() {
  held_.reset();
  wake_background_cycles(app_);
}

void wake_background_cycles(lib::App& app) {
  sync::polling::wake_sync_cycle(app);
  if (auto runtime = app.state<pr::ManagedPrRuntime>()) {
    if (auto held = runtime->lock()) (*held)->poll_notify->notify();
  }
}

}  // namespace veltrix_lib::data_folder::switching
