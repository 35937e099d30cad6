/*
 * Picks the folders that a context's change is copied to, and lets that pick be confirmed later.
 * The listing needs only the registry's path, while the re-check takes a runtime the caller has
 * locked, so a list made earlier can be tested again just before it is used. Both load the
 * registry anew, and the auto-target is recognised by its id alone.
 */
#include "app/sync/active_targets.hpp"

#include <algorithm>
#include <utility>

#include "app/fs/path_identity.hpp"
#include "app/git/runner.hpp"
#include "app/repository/access.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target.hpp"
#include "app/sync/target_repository_guard.hpp"

namespace veltrix_lib::sync::apply {
namespace {

using target::is_folder;

}  // namespace

// Goes through `still_targets` with a span of one, so both share one rule; an empty result means
// the target is gone.
std::expected<bool, std::string> still_a_target(const SyncRuntime& locked, std::string_view context,
                                                const ActiveTarget& target) {
  auto still = still_targets(locked, context, std::span(&target, 1));
  if (!still) return std::unexpected(std::move(still.error()));
  return !still->empty();
}

std::expected<std::vector<ActiveTarget>, std::string> still_targets(const SyncRuntime& locked,
                                                                    std::string_view context,
                                                                    std::span<const ActiveTarget> targets) {
  // The auto-target is never stored: it needs no reading.
  const bool only_auto = std::ranges::all_of(targets, [](const ActiveTarget& t) { return t.id == kGlobalAutoTarget; });
  // An empty list also counts as "only auto", so a registry that cannot be loaded is an error here
  // only when a stored target was asked about.
  if (only_auto) return std::vector<ActiveTarget>(targets.begin(), targets.end());
  auto registry = storage::load_targets(locked.targets_path);
  if (!registry) return std::unexpected(std::move(registry.error()));
  // Gives `stored` something that outlives the call to refer to when the context has no entry,
  // without copying the list when it has one.
  static const std::vector<PersistedTarget> kNone;
  const auto list = registry->by_context.find(std::string(context));
  const std::vector<PersistedTarget>& stored = list == registry->by_context.end() ? kNone : list->second;
  std::vector<ActiveTarget> kept;
  for (const ActiveTarget& target : targets) {
    // The id alone is not enough: if a target listed at `/a` is now stored under the same id at
    // `/b`, it is dropped, and no copy goes to the old folder. Pausing and the folder's existence
    // are tested by the listing, not here.
    const bool still = target.id == kGlobalAutoTarget || std::ranges::any_of(stored, [&](const PersistedTarget& entry) {
                         return entry.id == target.id && std::filesystem::path(entry.path) == target.root;
                       });
    if (still) kept.push_back(target);
  }
  return kept;
}

std::expected<std::vector<ActiveTarget>, std::string> list_active_targets(const std::filesystem::path& targets_path,
                                                                          std::string_view context,
                                                                          const std::optional<std::filesystem::path>& home) {
  auto registry = storage::load_targets(targets_path);
  if (!registry) return std::unexpected(std::move(registry.error()));
  std::vector<ActiveTarget> listed;
  // Put in front so that it wins the duplicate test below when a stored target names the home
  // folder too.
  if (context == "global" && home) listed.push_back(ActiveTarget{std::string(kGlobalAutoTarget), *home, {}});
  if (auto stored = registry->by_context.find(std::string(context)); stored != registry->by_context.end()) {
    for (const PersistedTarget& target : stored->second) {
      // Filtered before duplicates are dropped, so a paused target cannot displace an active one
      // at the same location.
      if (target.paused || !is_folder(target.path)) continue;
      listed.push_back(ActiveTarget{target.id, target.path, target.worktree_dirs});
    }
  }
  std::vector<ActiveTarget> active;
  for (ActiveTarget& target : listed) {
    // Compares locations rather than path texts, because two spellings can lead to one folder,
    // which would then be handled twice.
    const bool seen = std::ranges::any_of(active, [&](const ActiveTarget& earlier) {
      return path_identity::paths_refer_to_same_location(earlier.root, target.root);
    });
    if (!seen) active.push_back(std::move(target));
  }
  return active;
}

std::set<std::string> guard_active_targets(lib::App& app, ManagedSyncRuntime& runtime,
                                           const std::vector<ActiveTarget>& targets,
                                           const std::filesystem::path& target_relative) {
  std::vector<repository_guard::GuardItem> items;
  items.reserve(targets.size());
  for (const ActiveTarget& target : targets) {
    // One item for each target, all with the same single relative path; the last field marks the
    // auto-target.
    items.push_back(repository_guard::GuardItem{target.id, target.root, {target_relative},
                                                target.id == kGlobalAutoTarget});
  }
  return repository_guard::guard_targets(app, runtime, git::GitRunner(), items);
}

}  // namespace veltrix_lib::sync::apply
