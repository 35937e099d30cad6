#pragma once
// Targets of one context that land on one physical folder (a link repointed after both
// were added): the older one is kept for the cycle, the other is left out of it and
// reported once per episode with `target_deduped`. Nothing is written anywhere.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/poll_target.hpp"

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::sync::target_dedup {

// One target of a context as the comparison sees it.
struct DedupItem {
  std::string id;
  std::filesystem::path resolved;       // the canonical folder, or the configured path
  std::optional<std::string> added_at;  // RFC 3339 UTC text
};

// (kept id, dropped id), in the order found. Folders compare component by component,
// case-sensitive. Of two, the one without `added_at`, else the earlier text (byte-wise),
// else the earlier in the list is kept; a dropped item takes part no further.
std::vector<std::pair<std::string, std::string>> find_duplicate_targets(const std::vector<DedupItem>& items);

// Drops the duplicates of each context of `work` in place, then sends `target_deduped`
// for each dropped id that the previous cycle did not drop and remembers this cycle's.
// A poisoned runtime lock suppresses the events, not the dropping.
void dedup_targets(lib::App& app, ManagedSyncRuntime& runtime, polling::WorkMap& work);

}  // namespace veltrix_lib::sync::target_dedup
