/*
 * Turns a request text into target removals and an acknowledgement in JSON. The inbox pass hands
 * each text to `handle`, which looks up the targets at the requested folder and passes their ids
 * to `release_targets`. The paths are copied out of the runtime first, because the removal takes
 * the runtime lock itself. Removals are independent of each other, and the acknowledgement sums
 * them up in one status.
 */
#include "app/sync/release.hpp"

#include <memory>
#include <utility>

#include "app/sync/registry.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/util.hpp"
#include "app/sync/companion_requests.hpp"
#include "app/sync/inbox.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/watch_roots.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::release {
namespace {

namespace events = ipc::dto::sync_events;

constexpr std::string_view kPrefix = "release";

// The managed watcher: present once it was started in this process.
struct ReleaseWatcher {
  std::shared_ptr<inbox::Watcher> watcher;
};

struct Paths {
  std::filesystem::path targets_file;
  std::filesystem::path state_file;
};

// Gives none when the runtime is absent or its lock is poisoned; `handle` then defers the request.
// The lock ends with this call.
std::optional<Paths> copied_paths(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held) return std::nullopt;
  return Paths{(*held)->targets_path, (*held)->state_path};
}

inbox::Handled handle(lib::App& app, std::string_view text, bool act) {
  auto request = decode_release_request(text);
  // A text that does not decode or asks for nothing to be done yields the default result, without
  // an id or an answer.
  if (!request || !is_actionable(*request)) return {};
  inbox::Handled handled{.decision = inbox::Decision::answered, .id = request->id};
  // Without `act` the request is recognised and its id reported, but no target is touched and no
  // answer is built.
  if (!act) return handled;
  auto paths = copied_paths(app);
  if (!paths) return {.decision = inbox::Decision::deferred};
  auto targets = storage::load_targets(paths->targets_file);
  const std::vector<std::string> ids =
      targets ? storage::target_ids_at_folder(*targets, request->worktree_path) : std::vector<std::string>{};
  const ReleaseAck ack = ids.empty() ? ReleaseAck{.id = request->id,
                                                  .status = "not_a_target",
                                                  .completed_at = util::rfc3339_text(inbox::now())}
                                     : release_targets(app, paths->targets_file, paths->state_file, request->id, ids);
  handled.answer = veltrix::record::to_json_text(ack);
  return handled;
}

}  // namespace

std::optional<std::filesystem::path> inbox_dir(lib::App& app) {
  return inbox::inbox_dir(app, kInboxName, kReleaseModule, kPrefix);
}

void start_release_watcher(lib::App& app) {
  inbox::start_watcher_once<ReleaseWatcher>(app, "start_release_watcher", kInboxName, kReleaseModule, kPrefix);
}

void process_release_requests(lib::App& app) {
  auto folder = inbox_dir(app);
  // Without an inbox folder there is nothing to read, and the pass ends quietly.
  if (!folder) return;
  inbox::run_pass(*folder, kReleaseModule, kPrefix,
                  [&app](std::string_view text, bool act) { return handle(app, text, act); });
}

ReleaseAck release_targets(lib::App& app, const std::filesystem::path& targets_file,
                           const std::filesystem::path& state_file, std::string_view id,
                           const std::vector<std::string>& ids) {
  ReleaseAck ack{.id = std::string(id)};
  auto runtime = app.state<ManagedSyncRuntime>();
  // A failed removal does not stop the others; each id is tried once.
  for (const std::string& target_id : ids) {
    std::expected<commands::target::RemovedTarget, std::string> removed;
    // Without a runtime there are no conflicts or generation to update, so changing the files is
    // enough. Both branches pass false for `dismiss`.
    if (runtime) {
      removed = commands::target::remove_target_inner(app, *runtime, targets_file, state_file, target_id, false);
    } else if (auto unlinked = commands::target::unlink_target(app, targets_file, state_file, target_id, false)) {
      removed = commands::target::RemovedTarget{unlinked->context, unlinked->path};
    } else {
      removed = std::unexpected(std::move(unlinked.error()));
    }
    if (!removed) {
      veltrix::platform::log_warn(kReleaseModule, "release: remove_target_inner({}) failed: {}", target_id,
                                  removed.error());
      // Later failures are logged but do not replace the first message.
      if (!ack.message) ack.message = removed.error();
      continue;
    }
    (void)log::log_and_emit(app, {events::TargetReleased{target_id, removed->context, removed->path, "corvane"}});
    ack.removed_targets.push_back({target_id, removed->context});
  }
  if (!ack.removed_targets.empty()) watcher::notify::refresh_watch_roots(app);
  // One success is enough for "released": with two ids, one removed and one failed, the status is
  // "released" and the message names the failure. If both fail it is "error"; with no ids it is
  // "not_a_target".
  ack.status = !ack.removed_targets.empty() ? "released" : ack.message ? "error" : "not_a_target";
  ack.completed_at = util::rfc3339_text(inbox::now());
  return ack;
}

}  // namespace veltrix_lib::sync::release
