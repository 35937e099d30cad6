/*
 * Serves the commands that list, add, reconfigure, pause and resume sync targets, and pauses
 * stored targets whose folder the clone check refuses. A command first takes the paths, locks and
 * poller notifier it needs from the shared runtime, then checks its input, and only then edits the
 * targets file through a storage transaction that works on the registry as read at that moment.
 * Adding and reconfiguring also hold two configuration locks around the checks and the save, and
 * take the runtime lock inside them, never the other way round. What follows a stored change, such
 * as the event, the poller's wake-up or the new watch roots, comes after those locks are released.
 * Failures travel back as text in `std::expected`, except for a few follow-up steps that are only
 * logged.
 */
#include "app/sync/registry.hpp"

#include <map>
#include <utility>

#include "app/sync/registry_checks.hpp"
#include "app/fs/path_identity.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/util.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/log.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target.hpp"
#include "app/sync/target_runs.hpp"
#include "app/sync/watch_roots.hpp"
#include "core/field_rules.hpp"
#include "core/uuid.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::target {
namespace {

namespace kinds = ipc::dto::sync_events;
namespace storage = veltrix_lib::sync::storage;
using veltrix_lib::sync::ManagedSyncRuntime;

// The context whose own target is derived from the home folder and not read from the registry:
// `target_rows` makes its row up, and adding to it is refused.
constexpr std::string_view kGlobalContext = "global";
// Given when the caller names the `global` context itself; `kGlobalFolder` is for another context
// whose path turns out to be the same folder.
constexpr std::string_view kGlobalRejected =
    "the `global` context auto-targets <home>/.claude/ \u2014 add_target is rejected";
constexpr std::string_view kGlobalFolder =
    "this folder is the global <home>/.claude target \u2014 it is already auto-synced by the built-in global "
    "context";
constexpr std::string_view kCannotBePaused = "the built-in global auto-target cannot be paused";

// `T` cannot be deduced from the text, so callers name the value type of the result they return.
template <class T>
std::expected<T, std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

std::string display_of(const PersistedTarget& target) {
  return veltrix_lib::sync::shown_label(target).label.value_or(target.path);
}

using veltrix::platform::path_text;

// The git kind of `folder` as stored: none without a git entry.
void set_git_kind(PersistedTarget& target, const std::filesystem::path& folder) {
  // Both fields are cleared before the probe, so a folder without a git entry keeps nothing from
  // an earlier path, and a kind without a main repository does not keep an old one.
  target.git_kind.reset();
  target.git_main_repo.reset();
  if (auto probed = veltrix_lib::sync::target::probe_git_kind(folder)) {
    target.git_kind = probed->kind;
    if (probed->main_repo) target.git_main_repo = path_text(*probed->main_repo);
  }
}

// An edit of the target with `id` in the registry as the transaction read it; "unknown
// target id" when it went meanwhile, so nothing is written.
template <class Change>
storage::TargetsEdit edit_target(std::string_view id, Change change) {
  // The id is copied because the edit may run after the caller's view has ended. `change` is
  // copied too, but what it captures by reference is not, so such an edit must run while the
  // caller's variables still live. The first target with the id ends the search.
  return [id = std::string(id), change](SyncTargetsBlob& targets) -> std::expected<void, std::string> {
    for (auto& [context, list] : targets.by_context) {
      for (PersistedTarget& target : list) {
        if (target.id != id) continue;
        change(target);
        return {};
      }
    }
    return std::unexpected(unknown_target(id));
  };
}

// The context lifecycle lock, then the conflict commit lock, released in reverse.
struct ConfigurationLocks {
  // Members are destroyed in reverse order of declaration, so swapping these two would also swap
  // the order of release.
  veltrix::platform::Guarded<std::monostate>::Access lifecycle;
  veltrix::platform::Guarded<std::monostate>::Access commit;

  static std::expected<ConfigurationLocks, std::string> take(const RuntimeHandles& handles) {
    auto lifecycle = handles.context_lifecycle_lock->lock();
    if (!lifecycle) return fail<ConfigurationLocks>(std::string(veltrix_lib::sync::kContextLifecycleLockPoisoned));
    auto commit = handles.conflict_commit_lock->lock();
    // When the second lock fails, the first is still held by the local `lifecycle` and is released
    // by this return, so a failed take leaves nothing locked.
    if (!commit) return fail<ConfigurationLocks>(std::string(veltrix_lib::sync::kConflictCommitLockPoisoned));
    return ConfigurationLocks{std::move(*lifecycle), std::move(*commit)};
  }
};

std::expected<void, std::string> log_event(lib::App& app, kinds::SyncEvent event) {
  return veltrix_lib::sync::log::log_and_emit(app, event);
}

}  // namespace

// Reads what a command needs under one short hold of the runtime lock, which ends on return.
// Callers can then read files and take the configuration locks without holding it; a caller that
// already holds the runtime lock must not call this.
std::expected<RuntimeHandles, std::string> runtime_handles(ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return fail<RuntimeHandles>(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
  const veltrix_lib::sync::SyncRuntime& current = **held;
  // The initialisers are positional and must follow the field order of `RuntimeHandles`. The empty
  // one is `global_target_dir`, which is filled below and stays empty when the runtime knows no
  // home.
  RuntimeHandles handles{current.targets_path,   current.state_path,
                         std::nullopt,           current.poll_notify,
                         current.context_lifecycle_lock, current.conflict_commit_lock};
  // A home of /home/u gives /home/u/.claude.
  if (current.home) handles.global_target_dir = *current.home / ".claude";
  return handles;
}

// Puts the made-up global row first and the stored targets after it in registry order. A context
// with no stored list gives no rows from the registry, and without a home folder there is no
// global row either.
std::vector<SyncTargetDto> target_rows(const SyncTargetsBlob& targets, std::string_view context,
                                       const std::optional<std::filesystem::path>& global_target_dir) {
  std::vector<SyncTargetDto> rows;
  if (context == kGlobalContext && global_target_dir) {
    PersistedTarget global;
    global.id = kGlobalAutoTargetId;
    global.path = path_text(*global_target_dir);
    global.added_at = "auto";
    // The row goes through the same conversion as a stored target, and what differs for the global
    // one is then set over it, so these assignments must stay after the call.
    SyncTargetDto row = storage::persisted_target_dto(global, context);
    row.read_only = true;
    row.root_missing = false;  // a missing folder is recreated
    rows.push_back(std::move(row));
  }
  if (const auto list = targets.by_context.find(std::string(context)); list != targets.by_context.end()) {
    for (const PersistedTarget& target : list->second) rows.push_back(storage::persisted_target_dto(target, context));
  }
  return rows;
}

// Joins the registry's rows with the repository statuses the runtime holds in memory. The file is
// read between two separate holds of the runtime lock, so rows and statuses may come from slightly
// different moments.
std::expected<std::vector<SyncTargetDto>, std::string> list_targets(repository_access::RepositoryGuard, lib::App&,
                                                                    SyncRuntime runtime, std::string context) {
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto targets = storage::load_targets(handles->targets_file);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<SyncTargetDto> rows = target_rows(*targets, context, handles->global_target_dir);
  auto held = runtime->lock();
  if (!held) return fail<std::vector<SyncTargetDto>>(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
  const auto& statuses = (*held)->clone.repository_status;
  for (SyncTargetDto& row : rows) {
    const auto status = statuses.find(row.id);
    // A target with no recorded status keeps the repository fields its row was made with.
    if (status == statuses.end()) continue;
    row.repository_error = status->second.error;
    row.repository_published = veltrix_lib::sync::repository_guard::all_paths(status->second.published);
    row.repository_leftovers = veltrix_lib::sync::repository_guard::all_paths(status->second.leftovers);
  }
  return rows;
}

// Ends in one of three ways: an error text, a `DuplicateTarget`, or the stored `AddedTarget`. All
// checks come before the first write, so a refused path leaves the file as it was. It takes no
// lock itself: `add_target` holds the configuration locks around it, so no other holder of them
// can change the registry between the duplicate check and the append.
std::expected<AddTargetResult, std::string> add_target_inner(
    lib::App&, const std::filesystem::path& targets_file, const std::filesystem::path& data_root,
    const std::optional<std::filesystem::path>& global_target_dir, std::string_view context, std::string_view path,
    std::optional<std::string> label, std::optional<TargetSource> source, std::vector<std::string> worktree_dirs) {
  if (context == kGlobalContext) return fail<AddTargetResult>(std::string(kGlobalRejected));
  if (label) {
    if (auto fault = veltrix::field_rules::target_label_fault(*label)) return std::unexpected(std::move(*fault));
  }
  // The trimmed text is what gets checked, compared and stored: " /work/app " is saved as
  // "/work/app".
  const std::string trimmed(veltrix::platform::trim_white_space(path));
  if (trimmed.empty()) return fail<AddTargetResult>("target path is empty");
  if (auto checked = check_target_path(trimmed, {data_root}); !checked) return std::unexpected(std::move(checked.error()));
  auto targets = storage::load_targets(targets_file);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // The search is not limited to `context`, so a folder registered under another context is found
  // too. It is a result and not an error, which lets the caller show where the folder already
  // belongs.
  if (auto found = storage::find_target_by_path(*targets, trimmed)) {
    return DuplicateTarget{found->context, display_of(found->target)};
  }
  if (global_target_dir && path_identity::paths_refer_to_same_location(trimmed, *global_target_dir)) {
    return fail<AddTargetResult>(std::string(kGlobalFolder));
  }

  PersistedTarget added;
  added.id = veltrix::random_uuid_v4();
  added.path = trimmed;
  added.label = std::move(label);
  added.added_at = util::now_rfc3339();
  set_git_kind(added, trimmed);
  added.source = source;
  added.worktree_dirs = std::move(worktree_dirs);
  // The append goes to the blob the transaction hands over, not to `targets` loaded above, so an
  // edit saved in between is kept. Indexing by context creates the list for a context's first
  // target. `added` is copied in, because it is still needed for the result.
  auto saved = storage::update_targets(targets_file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context[std::string(context)].push_back(added);
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The target is already stored here, so a failure is only logged; returning it would report a
  // failed add for a target that exists.
  if (auto cleared = storage::undismiss_candidate(targets_file, context, trimmed); !cleared) {
    veltrix::platform::log_warn(kTargetModule, "add_target: failed to clear dismissed candidate: {}",
                                cleared.error());
  }
  return AddedTarget{std::move(added)};
}

// Works with two roots: the one the argument names, in which the context folder must exist, and
// the mounted clone, which the first sync uses. The path must pass against both, while
// `add_target_inner` checks it against the first alone.
std::expected<AddTargetOutcomeDto, std::string> add_target(repository_access::RepositoryGuard, lib::App& app,
                                                           SyncRuntime runtime, Workspace workspace,
                                                           std::string context, std::string path,
                                                           std::optional<std::string> label,
                                                           std::optional<std::string> data_folder_path) {
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto data_root = resolve_data_root(data_folder_path, *workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));
  // The folder the sync would write beside is the mounted clone, whatever the argument says.
  auto mounted = resolve_data_root(std::nullopt, *workspace);
  if (!mounted) return std::unexpected(std::move(mounted.error()));
  // An empty path and the `global` context are let through on purpose, because `add_target_inner`
  // refuses both with their own messages.
  if (context != kGlobalContext) {
    const std::string_view trimmed = veltrix::platform::trim_white_space(path);
    if (!trimmed.empty()) {
      if (auto checked = check_target_path(trimmed, {*mounted, *data_root}); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    }
  }

  std::expected<AddTargetResult, std::string> result;
  {
    // The locks cover the folder check, the duplicate search and the save as one step, and are
    // released at the end of this block, before the watch roots are refreshed and the first run
    // starts.
    auto locks = ConfigurationLocks::take(*handles);
    if (!locks) return std::unexpected(std::move(locks.error()));
    if (context != kGlobalContext) {
      // Looked up with the lifecycle lock held, so another holder of that lock cannot remove the
      // context between this check and the save.
      if (auto exists = check_context_folder(*data_root, context); !exists) {
        return std::unexpected(std::move(exists.error()));
      }
    }
    result = add_target_inner(app, handles->targets_file, *data_root, handles->global_target_dir, context, path,
                              std::move(label), std::nullopt, {});
    if (!result) return std::unexpected(std::move(result.error()));
    // A duplicate changed nothing, so only a real add lifts the context's teardown suppression and
    // moves the configuration generation, which the quiet cycle records with its kept looks. The
    // runtime lock is taken inside the configuration locks, as in `reconfigure_target`; code that
    // took them in the opposite order could deadlock with this.
    if (std::holds_alternative<AddedTarget>(*result)) {
      if (auto held = runtime->lock()) {  // poisoned: the add stands without the bump
        (*held)->clone.teardown_suppressed.erase(context);
        (*held)->bump_config_generation();
      }
    }
  }

  // A duplicate is answered as a success and returns before the refresh and the first run, so
  // asking again for a registered folder starts no sync.
  if (auto* duplicate = std::get_if<DuplicateTarget>(&*result)) {
    return AddTargetOutcomeDto{AddTargetOutcomeDto::Duplicate{duplicate->context, duplicate->display}};
  }
  watcher::notify::refresh_watch_roots(app);
  // The error and duplicate cases have returned above, so this `get` cannot throw while
  // `AddTargetResult` has just these two alternatives. A further alternative would need its own
  // branch before this line.
  const PersistedTarget& added = std::get<AddedTarget>(*result).target;
  // Its own run, not a whole cycle, so that a "Sync now" sent right after joins it.
  veltrix_lib::sync::target_runs::start_first_sync(app, context, added.id, added.path, added.worktree_dirs, *mounted);
  return AddTargetOutcomeDto{AddTargetOutcomeDto::Added{storage::persisted_target_dto(added, context)}};
}

// Changes the path, the label or both; an absent argument leaves its field alone. A path that
// leads to another folder also resets the target's comparisons and records the old folder as a
// dismissed candidate. A call with neither argument still saves, moves the generation and logs the
// event.
std::expected<SyncTargetDto, std::string> reconfigure_target(repository_access::RepositoryGuard, lib::App& app,
                                                             SyncRuntime runtime, Workspace workspace,
                                                             std::string target_id,
                                                             std::optional<std::string> new_path,
                                                             std::optional<std::string> new_label) {
  if (target_id == kGlobalAutoTargetId) return fail<SyncTargetDto>(std::string(kGlobalReadOnly));
  if (new_label) {
    if (auto fault = veltrix::field_rules::target_label_fault(*new_label)) return std::unexpected(std::move(*fault));
  }
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto data_root = resolve_data_root(std::nullopt, *workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));

  // Declared outside the locked block because the row and the event are made from them after the
  // locks are gone.
  std::string context;
  PersistedTarget saved;
  {
    auto locks = ConfigurationLocks::take(*handles);
    if (!locks) return std::unexpected(std::move(locks.error()));
    auto targets = storage::load_targets(handles->targets_file);
    if (!targets) return std::unexpected(std::move(targets.error()));
    auto found = find_target(*targets, target_id);
    if (!found) return fail<SyncTargetDto>(unknown_target(target_id));
    context = found->context;
    // Copied before the edit, since the registry will hold the new path by the time the old one is
    // dismissed.
    const std::string old_path = found->target.path;
    if (auto exists = check_context_folder(*data_root, context); !exists) {
      return std::unexpected(std::move(exists.error()));
    }

    bool moved = false;
    if (new_path) {
      if (auto checked = check_target_path(*new_path, {*data_root}); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      // Compares locations, not text. Another spelling of the same folder is stored, but counts as
      // no move, so the comparisons are kept and nothing is dismissed.
      moved = !path_identity::paths_refer_to_same_location(old_path, *new_path);
      // Passing the target's own id keeps it from counting as its own duplicate; without it,
      // saving an unchanged path would be refused.
      if (auto other = storage::find_target_by_path(*targets, *new_path, target_id)) {
        return fail<SyncTargetDto>("this folder is already a sync target of the `" + other->context +
                                   "` context \u2014 it resolves to the same location as " +
                                   display_of(other->target));
      }
      if (handles->global_target_dir &&
          path_identity::paths_refer_to_same_location(*new_path, *handles->global_target_dir)) {
        return fail<SyncTargetDto>(std::string(kGlobalFolder));
      }
    }
    // Probing reads the file system, so it is done before the runtime lock is taken and outside
    // the storage transaction.
    PersistedTarget probed;  // the path's git kind, probed before the save
    if (new_path) set_git_kind(probed, *new_path);

    {
      // Held over the reset, the save and the generation bump, so no other holder of the runtime
      // lock sees the comparisons reset while the old path is still stored, or the new path under
      // the old generation.
      auto held = runtime->lock();
      if (!held) return fail<SyncTargetDto>(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
      if (moved) {
        // Comes before the save: if the reset fails, the old path stays stored. In the other order
        // a failure would leave the new path with comparisons made against the old folder.
        if (auto reset = storage::reset_target_comparisons(app, **held, context, target_id); !reset) {
          return std::unexpected(std::move(reset.error()));
        }
      }
      // The lambda captures by reference, which works because the transaction runs within this
      // statement. `saved` is assigned last so that it holds the whole record as written,
      // including fields this call did not touch; if the target is gone, it stays empty and the
      // error returns before it is used.
      auto written = storage::update_targets(handles->targets_file, edit_target(target_id, [&](PersistedTarget& t) {
                                               if (new_path) {
                                                 t.path = *new_path;
                                                 t.git_kind = probed.git_kind;
                                                 t.git_main_repo = probed.git_main_repo;
                                               }
                                               if (new_label) t.label = *new_label;
                                               saved = t;
                                             }));
      if (!written) return std::unexpected(std::move(written.error()));
      (*held)->bump_config_generation();
    }
    if (moved) {
      // The counterpart of the clearing done on an add. The new path is already saved, so a
      // failure here is only logged.
      if (auto dismissed = storage::dismiss_candidate(handles->targets_file, context, old_path); !dismissed) {
        veltrix::platform::log_warn(kTargetModule, "reconfigure_target: failed to record dismissed candidate: {}",
                                    dismissed.error());
      }
    }
  }

  SyncTargetDto row = storage::persisted_target_dto(saved, context);
  if (auto logged = log_event(app, {kinds::TargetReconfigured{target_id}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  // Wakes the poller so that the change does not wait for its next turn. A wake-up from a command
  // also makes the next cycle pass the contexts in full instead of trusting kept looks.
  handles->poll_notify->notify();
  watcher::notify::refresh_watch_roots(app);
  return row;
}

// Works in two steps: it first judges each target that is not yet paused, then pauses the refused
// ones by id in a single transaction. With /clone mounted and three targets of which one is
// refused, `refused` holds one id and the other two stay as they are. It returns nothing, so the
// log is where the outcome shows.
void pause_targets_beside_clone(const std::filesystem::path& targets_file, const std::filesystem::path& data_root) {
  auto targets = storage::load_targets(targets_file);
  if (!targets) return;
  std::map<std::string, std::string> refused;  // id -> why
  for (const auto& [context, list] : targets->by_context) {
    for (const PersistedTarget& target : list) {
      // Skipping paused targets means one that was paused by an earlier call is neither written
      // nor warned about again.
      if (target.paused) continue;
      if (auto root = check_target_root(target.path, data_root); !root) refused.emplace(target.id, root.error());
    }
  }
  // Without a refused target the file is not written at all.
  if (refused.empty()) return;
  // The transaction reads the registry again, so matching goes by id: a target removed since the
  // first read is simply not met, and one added since then is not judged here.
  auto written = storage::update_targets(targets_file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    for (auto& [context, list] : blob.by_context) {
      for (PersistedTarget& target : list) {
        if (refused.contains(target.id)) target.paused = true;
      }
    }
    return {};
  });
  // Runs whether or not the save worked, so each refused target is named with its reason, and with
  // the save's error when it could not be paused.
  for (const auto& [id, why] : refused) {
    if (written) {
      veltrix::platform::log_warn(kTargetModule, "sync target {} is paused and will not be synced: {}", id, why);
    } else {
      veltrix::platform::log_warn(kTargetModule, "sync target {} could not be paused ({}): {}", id, written.error(),
                                  why);
    }
  }
}

// Stores the flag for one target; the event, wake-up and refresh are left to the callers. The
// global target has no registry entry to carry a flag, so it is refused before the file is read.
std::expected<void, std::string> set_paused(lib::App&, ManagedSyncRuntime& runtime, std::string_view target_id,
                                            bool paused) {
  if (target_id == kGlobalAutoTargetId) return fail<void>(std::string(kCannotBePaused));
  auto handles = runtime_handles(runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto found = storage::set_target_paused(handles->targets_file, target_id, paused);
  if (!found) return std::unexpected(std::move(found.error()));
  // Storage answers in two layers: an error when the file could not be handled, and false when no
  // target has the id. Only true counts as done.
  if (!*found) return fail<void>(unknown_target(target_id));
  return {};
}

// Sets a flag in the runtime's memory and leaves the targets' own `paused` fields alone, so a
// target paused by itself is still paused after everything is resumed.
std::expected<void, std::string> set_pause_all(ManagedSyncRuntime& runtime, bool paused) {
  auto held = runtime.lock();
  if (!held) return fail<void>(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
  (*held)->paused_all = paused;
  return {};
}

// The flag is stored before the event is logged, so the log names no pause that failed to save.
// The poller is not woken, since pausing leaves it nothing new to do; only the watch roots change.
std::expected<std::monostate, std::string> pause_target(repository_access::RepositoryGuard, lib::App& app,
                                                        SyncRuntime runtime, std::string target_id) {
  if (auto paused = set_paused(app, *runtime, target_id, true); !paused) return std::unexpected(paused.error());
  if (auto logged = log_event(app, {kinds::TargetPaused{target_id}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  watcher::notify::refresh_watch_roots(app);
  return std::monostate{};
}

std::expected<std::monostate, std::string> resume_target(repository_access::RepositoryGuard, lib::App& app,
                                                         SyncRuntime runtime, Workspace workspace,
                                                         std::string target_id) {
  // A target stored beside the clone (or paused at start for it) stays paused.
  if (target_id != kGlobalAutoTargetId) {
    auto handles = runtime_handles(*runtime);
    if (!handles) return std::unexpected(std::move(handles.error()));
    auto mounted = resolve_data_root(std::nullopt, *workspace);
    if (!mounted) return std::unexpected(std::move(mounted.error()));
    auto targets = storage::load_targets(handles->targets_file);
    if (!targets) return std::unexpected(std::move(targets.error()));
    auto found = find_target(*targets, target_id);
    if (!found) return fail<std::monostate>(unknown_target(target_id));
    // Repeats the test `pause_targets_beside_clone` uses, against the clone mounted now. Without
    // it a resume would undo that pause and let the sync write beside the clone.
    if (auto root = check_target_root(found->target.path, *mounted); !root) return std::unexpected(root.error());
  }
  if (auto resumed = set_paused(app, *runtime, target_id, false); !resumed) return std::unexpected(resumed.error());
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  if (auto logged = log_event(app, {kinds::TargetResumed{target_id}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  // Unlike pausing, resuming wakes the poller, so what changed during the pause is picked up
  // without waiting for the next turn.
  handles->poll_notify->notify();
  watcher::notify::refresh_watch_roots(app);
  return std::monostate{};
}

std::expected<std::monostate, std::string> pause_all(repository_access::RepositoryGuard, lib::App& app,
                                                     SyncRuntime runtime) {
  if (auto set = set_pause_all(*runtime, true); !set) return std::unexpected(set.error());
  if (auto logged = log_event(app, {kinds::GlobalPauseChanged{true}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  return std::monostate{};
}

// Clears the flag first and wakes the poller last, so the woken cycle already finds the pause
// lifted.
std::expected<std::monostate, std::string> resume_all(repository_access::RepositoryGuard, lib::App& app,
                                                      SyncRuntime runtime) {
  if (auto set = set_pause_all(*runtime, false); !set) return std::unexpected(set.error());
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  if (auto logged = log_event(app, {kinds::GlobalPauseChanged{false}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  handles->poll_notify->notify();
  return std::monostate{};
}

std::expected<std::monostate, std::string> record_target_auto_added(repository_access::RepositoryGuard,
                                                                    lib::App& app, SyncRuntime runtime,
                                                                    std::string target_id, std::string context) {
  // Only a registered target of that context is recorded, so the log holds no text the
  // registry does not.
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto targets = storage::load_targets(handles->targets_file);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // A target found under another context gets the same answer as one that does not exist: for an
  // id stored under "work", a call with "home" is refused as unknown.
  if (const auto found = find_target(*targets, target_id); !found || found->context != context) {
    return fail<std::monostate>(unknown_target(target_id));
  }
  // Both strings are moved into the event, so this must stay after the lookup and the comparison
  // that read them.
  if (auto logged = log_event(app, {kinds::TargetAutoAdded{std::move(target_id), std::move(context)}}); !logged) {
    return std::unexpected(std::move(logged.error()));
  }
  return std::monostate{};
}

}  // namespace veltrix_lib::commands::target
