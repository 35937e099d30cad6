#pragma once
// One target as a poller cycle hands it to the passes, and the cycle's work map.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrix_lib::sync::polling {

struct PollTarget {
  std::string id;  // "global-auto" for the global auto-target
  std::filesystem::path path;
  std::vector<std::string> worktree_dirs;  // empty for the global auto-target
  std::optional<std::string> added_at;     // none for the global auto-target
  friend bool operator==(const PollTarget&, const PollTarget&) = default;
};

// Context slug (ascending, byte order) to the targets that get passes this cycle.
using WorkMap = std::map<std::string, std::vector<PollTarget>>;

}  // namespace veltrix_lib::sync::polling
