/*
 * Turns one cycle's list of vanished target folders into registry removals. The counts in the
 * runtime are updated under its mutex; then each root whose count is due is checked against git,
 * read again from the stored targets and removed, with the mutex released during the git runs, the
 * file read and the removal call. A count outlives a refused or failed removal, so the target is
 * tried again at a later due count. It is dropped when the second read no longer finds the target
 * missing, or when a later call does not list its id.
 */
#include "app/sync/missing_roots.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "app/sync/registry.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/runtime.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/watch_roots.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::missing_roots {
namespace {

namespace fs = std::filesystem;
using target::WorktreeListing;

// The `error_code` overload does not throw on a failed query; a path that cannot be queried counts
// as no directory.
bool is_directory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Whether the parents' answers allow the removal: one listing keeps it, one "no" with
// none listing removes it, no answer at all keeps it.
bool parents_allow_removal(const std::vector<WorktreeListing>& answers) {
  // A `yes` outweighs each `no`: {no, yes} keeps the target, {no} lets it go.
  if (std::ranges::find(answers, WorktreeListing::yes) != answers.end()) return false;
  return std::ranges::find(answers, WorktreeListing::no) != answers.end();
}

bool safe_to_remove(const MissingRoot& root, const repository_access::RepositoryLease& lease) {
  // Workflow roots skip the git question, so the due count and the second read decide alone.
  if (root.target.source == TargetSource::workflow_root) return true;
  const std::vector<std::string> candidates = target::worktree_parent_candidates(root.target);
  if (candidates.empty()) return false;
  try {
    return parents_allow_removal(
        classify_candidates(git::GitRunner(), candidates, fs::path(root.target.path), lease));
  } catch (...) {
    return false;  // a failed job answers nothing
  }
}

// Whether the stored target as it is now still has the path found missing, and that
// path is still no directory; none when the registry cannot be read.
std::optional<bool> still_missing(const fs::path& targets_path, const MissingRoot& root) {
  // The answers lead the caller apart: none skips the root but keeps its count, false also erases
  // the count, true goes on to the removal.
  auto stored = storage::load_targets(targets_path);
  if (!stored) return std::nullopt;
  for (const auto& [context, list] : stored->by_context) {
    for (const PersistedTarget& entry : list) {
      // The removal goes by id, so the path must still match; otherwise a target moved to a new
      // folder would be removed on evidence about the old one.
      if (entry.id == root.target.id) return entry.path == root.target.path && !is_directory(entry.path);
    }
  }
  // An id that is no longer stored has nothing to remove and is answered like a folder that came
  // back.
  return false;
}

void forget_count(ManagedSyncRuntime& runtime, const std::string& id) {
  if (auto held = runtime.lock()) (*held)->clone.missing_root_cycles.erase(id);
}

}  // namespace

std::vector<MissingRoot> count_missing_roots(std::vector<MissingRoot> missing,
                                             std::unordered_map<std::string, std::uint32_t>& counts) {
  for (MissingRoot& root : missing) {
    std::uint32_t& count = counts[root.target.id];
    // Wrapping to 0 would bring the count past 2 again; it stays at the maximum instead, which is
    // not a multiple of 20.
    if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
    root.cycles = count;
  }
  return missing;
}

// `count > 2` keeps out 0, which also divides by 20. Counts 2, 20 and 40 give true; 3 and 19 give
// false.
bool removal_due(std::uint32_t count) { return count == 2 || (count > 2 && count % 20 == 0); }

std::vector<WorktreeListing> classify_candidates(const git::GitRunner& git,
                                                 const std::vector<std::string>& candidates,
                                                 const fs::path& target,
                                                 const repository_access::RepositoryLease& lease) {
  const repository_access::RepositoryLease held = lease;
  std::vector<WorktreeListing> answers;
  answers.reserve(candidates.size());
  for (const std::string& candidate : candidates) answers.push_back(target::worktree_list(git, candidate, target));
  return answers;
}

void process_missing_roots(lib::App& app, ManagedSyncRuntime& runtime,
                           const repository_access::RepositoryLease& lease, std::vector<MissingRoot> missing) {
  std::vector<MissingRoot> counted;
  {
    auto held = runtime.lock();
    if (!held) return;
    std::unordered_set<std::string> ids;
    for (const MissingRoot& root : missing) ids.insert(root.target.id);
    auto& counts = (*held)->clone.missing_root_cycles;
    // This makes the cycles consecutive: missing, back, missing counts 1 again, not 2.
    std::erase_if(counts, [&](const auto& entry) { return !ids.contains(entry.first); });
    counted = count_missing_roots(std::move(missing), counts);
  }
  for (const MissingRoot& root : counted) {
    // The count is tested first, so git runs just for roots that are due.
    if (!removal_due(root.cycles) || !safe_to_remove(root, lease)) continue;
    fs::path targets_path;
    fs::path state_path;
    {
      auto held = runtime.lock();
      if (!held) return;
      targets_path = (*held)->targets_path;
      state_path = (*held)->state_path;
    }
    if (testing::before_missing_root_removal) testing::before_missing_root_removal(root.target.id);
    const std::optional<bool> missing_now = still_missing(targets_path, root);
    if (!missing_now) continue;
    if (!*missing_now) {
      forget_count(runtime, root.target.id);
      continue;
    }
    auto removed = commands::target::remove_target_inner(app, runtime, targets_path, state_path, root.target.id, false);
    if (!removed) {
      veltrix::platform::log_warn(kLogTarget, "missing-root auto-remove of target `{}` failed: {}", root.target.id,
                                  removed.error());
      continue;
    }
    // Reached after a successful removal, so a failed send below is ignored: the target is gone
    // either way.
    watcher::notify::refresh_watch_roots(app);
    (void)log::log_and_emit(
        app, {ipc::dto::sync_events::TargetAutoRemoved{root.target.id, std::move(removed->context),
                                                       std::move(removed->path)}});
  }
}

}  // namespace veltrix_lib::sync::missing_roots
