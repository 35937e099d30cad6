/*
 * Thins a cycle's work so that no two targets of a context work on the same resolved folder. Each
 * list becomes comparable items, the pair search picks the losers, and the list is erased only
 * after every pair has been looked up in it. The runtime lock is then taken just to compare this
 * cycle's dropped ids with the last cycle's, and events go out after it is released.
 */
#include "app/sync/target_dedup.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>

#include "app/fs/path_identity.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/repository/access.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::target_dedup {
namespace {

namespace fs = std::filesystem;
using ipc::dto::sync_events::SyncEvent;
using ipc::dto::sync_events::TargetDeduped;

fs::path resolved_folder(const fs::path& path) {
  std::error_code error;
  // A folder that cannot be resolved sets the error instead of throwing, and is then compared by
  // its configured path.
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

// The later of two: none before any time, then the greater text.
bool keeps_other(const DedupItem& first, const DedupItem& second) {
  if (first.added_at && !second.added_at) return true;
  return first.added_at && second.added_at && *first.added_at > *second.added_at;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> find_duplicate_targets(const std::vector<DedupItem>& items) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<bool> dropped(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The row ends once item i itself loses. With one folder and times 10:00, none, 09:00, row 0
    // gives (1, 0) and stops, then row 1 gives (1, 2). An id kept in one pair can still be dropped
    // in a later one.
    for (std::size_t j = i + 1; j < items.size() && !dropped[i]; ++j) {
      if (dropped[j] || items[i].resolved != items[j].resolved) continue;
      const bool keep_j = keeps_other(items[i], items[j]);
      const std::size_t kept = keep_j ? j : i;
      const std::size_t gone = keep_j ? i : j;
      dropped[gone] = true;
      pairs.emplace_back(items[kept].id, items[gone].id);
    }
  }
  return pairs;
}

void dedup_targets(lib::App& app, ManagedSyncRuntime& runtime, polling::WorkMap& work) {
  std::vector<TargetDeduped> records;
  std::unordered_set<std::string> dropped_ids;
  for (auto& [context, list] : work) {
    if (list.size() < 2) continue;
    std::vector<DedupItem> items;
    items.reserve(list.size());
    for (const polling::PollTarget& target : list) items.push_back({target.id, resolved_folder(target.path), target.added_at});
    std::set<std::string> gone;
    for (auto& [kept, dropped] : find_duplicate_targets(items)) {
      const auto at = std::ranges::find(list, dropped, &polling::PollTarget::id);
      records.push_back({kept, dropped, path_identity::canonical_path_text(at->path)});
      gone.insert(std::move(dropped));
    }
    std::erase_if(list, [&](const polling::PollTarget& target) { return gone.contains(target.id); });
    dropped_ids.insert(gone.begin(), gone.end());
  }
  {
    auto held = runtime.lock();
    if (!held) return;
    std::unordered_set<std::string>& previous = (*held)->clone.deduped_targets;
    // Filtering comes before the replacement below, which would otherwise hide every record. An id
    // that is not dropped for one cycle leaves the set and is reported again if it returns.
    std::erase_if(records, [&](const TargetDeduped& record) { return previous.contains(record.dropped_target_id); });
    previous = std::move(dropped_ids);
  }
  for (TargetDeduped& record : records) (void)log::log_and_emit(app, SyncEvent{std::move(record)});
}

}  // namespace veltrix_lib::sync::target_dedup
