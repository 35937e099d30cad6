/*
 * Works out which tool folders the watcher should follow and hands them to the running watcher.
 * The list is built afresh on each call from the sync runtime's paths and the stored target
 * registry, and it is applied whole, not as a difference.
 */
#include "app/sync/watch_roots.hpp"

#include "app/lib/call_record.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/watcher/notify.hpp"

namespace veltrix_lib::watcher::notify {

std::optional<std::vector<std::filesystem::path>> wanted_watch_roots(lib::App& app) {
  auto runtime = app.state<sync::ManagedSyncRuntime>();
  if (!runtime) return std::nullopt;
  std::filesystem::path targets_path;
  std::optional<std::filesystem::path> home;
  {
    // The lock covers only the copying of the two paths, so the registry is loaded without holding
    // it.
    auto held = runtime->lock();
    if (!held) return std::nullopt;
    targets_path = (*held)->targets_path;
    home = (*held)->home;
  }
  std::vector<std::filesystem::path> wanted;
  // Every layout's folder of a target holds copies a hand edit may change.
  if (home) {
    for (const char* tool : {".claude", ".codex", ".agents", ".gemini"}) wanted.push_back(*home / tool);
  }
  if (auto targets = sync::storage::load_targets(targets_path)) {
    for (const auto& [context, list] : targets->by_context) {
      for (const auto& target : list) {
        if (target.paused) continue;
        // A target at /work/app adds /work/app/.claude, /work/app/.codex and /work/app/.agents;
        // whether they exist is not checked here.
        for (const char* tool : {".claude", ".codex", ".agents"}) wanted.push_back(std::filesystem::path(target.path) / tool);
      }
    }
  }
  return wanted;
}

void refresh_watch_roots(lib::App& app) {
  (void)lib::record_call(app, "refresh_watch_roots");
  std::optional<std::vector<std::filesystem::path>> wanted = wanted_watch_roots(app);
  if (!wanted) return;
  auto slot = app.state<WatcherSlot>();
  if (!slot) return;
  auto held = slot->lock();
  // The lock may have failed and the slot may be empty; both are tested before the watcher is
  // reached through `held`.
  if (!held || !**held) return;
  (**held)->apply_roots(*wanted);
}

}  // namespace veltrix_lib::watcher::notify
