#pragma once
// Targets whose root folder has vanished (most often a worktree deleted with `git
// worktree remove`) leave the registry once that is safe: after two consecutive full
// poller cycles found the folder missing, and either the target is a workflow root or
// the worktree's main repository answers that it no longer lists the folder. A target
// that stays is asked again at counts 20, 40, 60 and so on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/git/runner.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/target.hpp"
#include "app/sync/targets.hpp"

namespace veltrix_lib::sync::missing_roots {

inline constexpr const char* kLogTarget = "veltrix_lib::sync::missing_roots";

// A configured target whose path was not a directory in this cycle's walk.
struct MissingRoot {
  std::string context;
  PersistedTarget target;
  std::uint32_t cycles = 0;  // the count after this cycle's increment
};

// Drops the counts of ids not in `missing`, then raises (saturating) the count of each
// missing root and answers them with their new counts, in order. The caller holds the
// runtime's lock over `counts`.
std::vector<MissingRoot> count_missing_roots(std::vector<MissingRoot> missing,
                                             std::unordered_map<std::string, std::uint32_t>& counts);

// Whether a count is one at which removal is tried: 2, then every multiple of 20.
bool removal_due(std::uint32_t count);

// Asks every candidate in order whether its worktree list names `target` (one git run
// each, under `lease`); one answer per candidate. Runs on a blocking worker.
std::vector<target::WorktreeListing> classify_candidates(const git::GitRunner& git,
                                                         const std::vector<std::string>& candidates,
                                                         const std::filesystem::path& target,
                                                         const repository_access::RepositoryLease& lease);

// The cycle's step: counts the missing roots and removes each due one that is safe to
// remove (not dismissed), refreshing the watched roots and sending `target_auto_removed`.
// Just before a removal the target is read again; one that was reconfigured to another
// path, or whose folder is back, stays and loses its count. A failed removal is logged
// as "missing-root auto-remove of target `<id>` failed: <error>" and keeps its count.
// A poisoned runtime lock skips the step, or the rest of it.
void process_missing_roots(lib::App& app, ManagedSyncRuntime& runtime,
                           const repository_access::RepositoryLease& lease, std::vector<MissingRoot> missing);

}  // namespace veltrix_lib::sync::missing_roots

namespace veltrix_lib::sync::testing {
// Run with the target id just before a due target is read again for its removal; empty
// in the application.
inline std::function<void(const std::string&)> before_missing_root_removal;
}  // namespace veltrix_lib::sync::testing
