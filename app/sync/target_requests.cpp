/*
 * Turns request texts from an inbox folder into registrations or removals of sync targets, and
 * builds an answer record saying how each attempt ended. A pass feeds each text to a handler,
 * which decodes it, picks the register or unregister path by kind and serializes the answer.
 * Registration settles the context first without a lock, then checks it again and acts under the
 * context lifecycle lock. When registration gives no answer, the request is deferred rather than
 * refused. Successful changes are logged as events and followed by a refresh of the watch roots.
 */
#include "app/sync/target_requests.hpp"

#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/sync/registry.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/util.hpp"
#include "app/sync/inbox.hpp"
#include "app/sync/log.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/workflow_types.hpp"
#include "app/sync/watch_roots.hpp"
#include "core/model/artifact_id.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"

namespace veltrix_lib::sync::target_requests {
namespace {

namespace events = ipc::dto::sync_events;
namespace target = commands::target;

constexpr std::string_view kPrefix = "target-requests";

// The managed watcher: present once it was started in this process.
struct TargetRequestsWatcher {
  std::shared_ptr<inbox::Watcher> watcher;
};

TargetRequestAck answer(const TargetRequest& request, std::string status) {
  return TargetRequestAck{.id = request.id, .status = std::move(status), .completed_at = util::rfc3339_text(inbox::now())};
}

// Used for outcomes that name a target; `message` stays unset.
TargetRequestAck answered(const TargetRequest& request, std::string status, std::string target_id,
                          std::string context) {
  TargetRequestAck ack = answer(request, std::move(status));
  ack.target_id = std::move(target_id);
  ack.context = std::move(context);
  return ack;
}

// The opposite shape to `answered`: `target_id` and `context` stay unset, even when the context
// had already been resolved.
TargetRequestAck failed(const TargetRequest& request, std::string status, std::string message) {
  TargetRequestAck ack = answer(request, std::move(status));
  ack.message = std::move(message);
  return ack;
}

std::string requested_by(const TargetRequest& request) {
  return request.requested_by.empty() ? std::string("corvane") : request.requested_by;
}

// The name comes from the request and is joined into a path, so the component test must come
// first: the short circuit keeps a name with separators from ever reaching the folder lookup.
bool context_exists(const std::filesystem::path& root, std::string_view context) {
  return veltrix::model::is_single_path_component(context) &&
         workflow_types::is_folder_beneath(root, "contexts/" + std::string(context));
}

// A missing runtime and handles that could not be copied both end as none, so callers treat them
// alike.
std::optional<target::RuntimeHandles> handles(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return std::nullopt;
  auto copied = target::runtime_handles(*runtime);
  if (!copied) return std::nullopt;
  return std::move(*copied);
}

std::string global_refusal(const target::RuntimeHandles& copied) {
  const std::string claude =
      copied.global_target_dir ? veltrix::platform::path_text(*copied.global_target_dir) : std::string("~/.claude");
  return "the `global` context auto-targets " + claude + "/ \u2014 register is rejected";
}

// Under the context lifecycle lock, which the caller holds.
TargetRequestAck register_locked(lib::App& app, const TargetRequest& request, const target::RuntimeHandles& copied,
                                 const std::filesystem::path& root, const std::string& context) {
  // The caller looked before it held the lock, and the context may have been deleted since. For an
  // `auto` request this is the first time the resolved name is checked.
  if (!context_exists(root, context)) return failed(request, "unknown_context", "context does not exist");
  const std::vector<std::string> names =
      request.worktree_dirs ? kept_worktree_dirs(*request.worktree_dirs) : std::vector<std::string>{};
  // A repeated request adds no second target. An absent worktree list leaves the stored names
  // alone, while a list that is present replaces them, even when filtering left it empty.
  if (auto ids = target_ids_at_path(copied.targets_file, request.path); !ids.empty()) {
    if (request.worktree_dirs) {
      if (auto updated = update_worktree_dirs(copied.targets_file, request.path, names); !updated) {
        return failed(request, "error", std::move(updated.error()));
      }
    }
    return answered(request, "already_registered", ids.front(), context);
  }
  auto added = target::add_target_inner(app, copied.targets_file, root, copied.global_target_dir, context, request.path,
                                        request.label, request.source, names);
  if (!added) return failed(request, "error", std::move(added.error()));
  if (std::holds_alternative<target::DuplicateTarget>(*added)) {
    // Only a folder reached another way (a link to it) gets here; its id is the one at that folder.
    auto ids = target_ids_at_path(copied.targets_file, request.path);
    TargetRequestAck ack = answer(request, "already_registered");
    // The lookup can come back empty, for instance when the registry does not load; the answer
    // then goes out without an id.
    if (!ids.empty()) ack.target_id = ids.front();
    ack.context = context;
    return ack;
  }
  // This refers into `added`, which must stay alive until the answer is built.
  const PersistedTarget& made = std::get<target::AddedTarget>(*added).target;
  // The target has already been added, so a missing runtime or a failed lock skips this step
  // without changing the answer. The runtime lock is released before the watch roots are
  // refreshed.
  if (auto runtime = app.state<ManagedSyncRuntime>()) {
    if (auto held = runtime->lock()) {
      (*held)->clone.teardown_suppressed.erase(context);
      (*held)->bump_config_generation();
    }
  }
  watcher::notify::refresh_watch_roots(app);
  (void)log::log_and_emit(app, {events::TargetRegistered{made.id, context, made.path, requested_by(request)}});
  return answered(request, "registered", made.id, context);
}

// With `act` false the text is only classified: the result carries the decision and the id, but no
// answer, and nothing is changed. Text that does not decode or is not actionable gives a default
// result.
inbox::Handled handle(lib::App& app, std::string_view text, bool act) {
  auto request = decode_target_request(text);
  if (!request || !is_actionable(*request)) return {};
  inbox::Handled handled{.decision = inbox::Decision::answered, .id = request->id};
  if (!act) return handled;
  std::optional<TargetRequestAck> ack;
  if (request->kind == "register_target") {
    ack = register_target_request(app, *request);
    if (!ack) return {.decision = inbox::Decision::deferred};
  } else if (request->kind == "unregister_target") {
    ack = unregister_target_request(app, *request);
  } else {
    // An unknown kind is answered with an error instead of deferred, since a later pass would meet
    // the same kind.
    ack = failed(*request, "error", "unsupported kind `" + request->kind + "`");
  }
  handled.answer = veltrix::record::to_json_text(*ack);
  return handled;
}

}  // namespace

std::optional<std::filesystem::path> inbox_dir(lib::App& app) {
  return inbox::inbox_dir(app, kInboxName, kTargetRequestsModule, kPrefix);
}

void start_target_requests_watcher(lib::App& app) {
  inbox::start_watcher_once<TargetRequestsWatcher>(app, "start_target_requests_watcher", kInboxName,
                                                   kTargetRequestsModule, kPrefix);
}

void process_target_requests(lib::App& app) {
  auto folder = inbox_dir(app);
  if (!folder) return;
  inbox::run_pass(*folder, kTargetRequestsModule, kPrefix,
                  [&app](std::string_view text, bool act) { return handle(app, text, act); });
}

std::optional<TargetRequestAck> register_target_request(lib::App& app, const TargetRequest& request) {
  auto root = commands::mounted_workspace_root(app);
  // Without the workspace or its `contexts` folder, nothing can be said about whether a context
  // exists, so the request waits instead of getting `unknown_context`.
  if (!root || !workflow_types::is_folder_beneath(*root, "contexts")) return std::nullopt;
  std::string context;
  // Tested before any folder lookup, so a folder named `global` under `contexts` makes no
  // difference. The refusal quotes the global directory, which is why even this answer waits for
  // the runtime.
  if (request.context == "global") {
    auto copied = handles(app);
    if (!copied) return std::nullopt;
    return failed(request, "error", global_refusal(*copied));
  }
  if (request.context == "auto") {
    auto resolved = workflow_types::auto_resolve_workflow_type(*root, request.path);
    if (!resolved) return failed(request, "unknown_context", "auto context did not resolve");
    context = std::move(*resolved);
  } else if (!context_exists(*root, request.context)) {
    return failed(request, "unknown_context", "context does not exist");
  } else {
    context = request.context;
  }
  // Taken only after the context is settled, so an unknown context is answered even while there is
  // no runtime.
  auto copied = handles(app);
  if (!copied) return std::nullopt;
  // The guard lives until the function returns and so covers all of `register_locked`. It is
  // declared after `copied`, which holds the lock, and is therefore released first.
  auto lifecycle = copied->context_lifecycle_lock->lock();
  if (!lifecycle) return std::nullopt;
  return register_locked(app, request, *copied, *root, context);
}

// Unlike registering, this never defers: a missing runtime is answered as an error.
TargetRequestAck unregister_target_request(lib::App& app, const TargetRequest& request) {
  auto runtime = app.state<ManagedSyncRuntime>();
  auto copied = handles(app);
  if (!runtime || !copied) return failed(request, "error", "sync runtime not available");
  const std::vector<std::string> ids = target_ids_at_path(copied->targets_file, request.path);
  if (ids.empty()) return answer(request, "not_a_target");
  std::optional<std::string> first_failure;
  std::optional<std::pair<std::string, std::string>> first_removed;  // id, context
  // One failed removal does not stop the rest.
  for (const std::string& id : ids) {
    auto removed = target::remove_target_inner(app, *runtime, copied->targets_file, copied->state_file, id, false);
    if (!removed) {
      veltrix::platform::log_warn(kTargetRequestsModule, "target-requests: remove_target_inner({}) failed: {}", id,
                                  removed.error());
      if (!first_failure) first_failure = removed.error();
      continue;
    }
    (void)log::log_and_emit(app, {events::TargetUnregistered{id, removed->context, removed->path, requested_by(request)}});
    if (!first_removed) first_removed.emplace(id, removed->context);
  }
  // Failure is answered only when nothing was removed. With three ids where the first fails and
  // the others succeed, the answer is `unregistered` with the second id, and the failure appears
  // only in the log.
  if (!first_removed) return failed(request, "error", first_failure.value_or(""));
  watcher::notify::refresh_watch_roots(app);
  return answered(request, "unregistered", first_removed->first, first_removed->second);
}

std::vector<std::string> target_ids_at_path(const std::filesystem::path& targets_file,
                                            const std::filesystem::path& folder) {
  auto targets = storage::load_targets(targets_file);
  if (!targets) return {};
  return storage::target_ids_at_folder(*targets, folder);
}

std::expected<void, std::string> update_worktree_dirs(const std::filesystem::path& targets_file,
                                                      const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names) {
  // The folders are resolved before the transaction, which must not touch the disk.
  auto loaded = storage::load_targets(targets_file);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (sync::testing::between_worktree_read_and_save) sync::testing::between_worktree_read_and_save();
  // The edit is keyed by the ids found above, so a target added at this folder after that load is
  // not included.
  return storage::set_worktree_dirs(targets_file, storage::target_ids_at_folder(*loaded, folder), names);
}

std::vector<std::string> kept_worktree_dirs(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (std::string_view name : names) {
    // Only the local view shrinks, by one slash at most. It happens before the comparison, so
    // `.claude/` is dropped just like `.claude`, while `feature/` is kept as `feature`. Order and
    // duplicates are preserved.
    if (name.ends_with('/')) name.remove_suffix(1);
    if (name == ".claude" || !veltrix::model::is_single_path_component(name)) continue;
    kept.emplace_back(name);
  }
  return kept;
}

}  // namespace veltrix_lib::sync::target_requests
