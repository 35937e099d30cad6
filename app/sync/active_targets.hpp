#pragma once
// The targets of a context that a save or a removal reaches at once: the stored ones
// that are not paused and whose folder exists, behind the built-in auto-target of the
// "global" context, each folder once; and the repository guard run for one copy.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/managed_runtime.hpp"

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::sync::apply {

struct ActiveTarget {
  std::string id;  // a stored target's id, or "global-auto"
  std::filesystem::path root;
  std::vector<std::string> worktree_dirs;  // empty for the auto-target
  friend bool operator==(const ActiveTarget&, const ActiveTarget&) = default;
};

// The context's active targets from `targets_path`, in file order, the auto-target
// {"global-auto", home} first for "global" when the home folder is known; a later
// target at the same location as an earlier one is left out. Fails with the
// registry's loading text.
std::expected<std::vector<ActiveTarget>, std::string> list_active_targets(const std::filesystem::path& targets_path,
                                                                          std::string_view context,
                                                                          const std::optional<std::filesystem::path>& home);

// Whether `target` is still a target of `context` at the root it was read with. A
// removal or a move changes the registry under the runtime mutex, which the caller
// holds: until it lets go, nothing changes the answer. Fails with the registry's
// loading text.
std::expected<bool, std::string> still_a_target(const SyncRuntime& locked, std::string_view context,
                                                const ActiveTarget& target);

// Those of `targets` that `still_a_target` keeps, in their order, from one reading of
// the registry. Fails with the registry's loading text.
std::expected<std::vector<ActiveTarget>, std::string> still_targets(const SyncRuntime& locked,
                                                                    std::string_view context,
                                                                    std::span<const ActiveTarget> targets);

// Brings each target repository's managed exclude block up to date for the copy at
// `target_relative` and answers the ids whose repository could not be read or whose
// block could not be written: their copies are left alone. Takes the runtime mutex
// itself; call it without holding it.
std::set<std::string> guard_active_targets(lib::App& app, ManagedSyncRuntime& runtime,
                                           const std::vector<ActiveTarget>& targets,
                                           const std::filesystem::path& target_relative);

}  // namespace veltrix_lib::sync::apply
