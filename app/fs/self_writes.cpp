/*
 * Keeps two kinds of evidence under one lock: timed entries made before a write and stamps settled
 * after it. A check first compares the settled stamps with the disk, then falls back on the live
 * entries, where the record number tells whether an entry is older than the path's settle. A
 * writer therefore records, writes and then settles. Both containers prune themselves at a
 * threshold that is reset to twice what survived.
 */
#include "app/fs/self_writes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace veltrix_lib::fs::self_writes {
namespace {

template <class Queue>
void drop_expired(Queue& queue, std::chrono::steady_clock::time_point now) {
  std::erase_if(queue, [now](const auto& entry) { return entry.expires_at <= now; });
}

}  // namespace

RecentSelfWrites::RecentSelfWrites(Clock clock) : clock_(std::move(clock)) {}

void RecentSelfWrites::record(const std::filesystem::path& path) { record_at(path, ttl_, clock_()); }

void RecentSelfWrites::record_at(const std::filesystem::path& path, std::chrono::nanoseconds lifetime,
                                 std::chrono::steady_clock::time_point now) {
  Entry entry{path.native(), now + lifetime};
  bool prune = false;
  {
    auto entries = entries_.lock_even_if_poisoned();
    // Counting under the lock that settle also holds makes its records_before cover exactly the
    // entries already queued: after 5 records this one gets number 6.
    entry.number = records_made_.fetch_add(1, std::memory_order_acq_rel) + 1;
    entries->queue.push_back(std::move(entry));
    prune = entries->queue.size() >= entries->prune_at;
  }
  if (!prune) return;
  // The clock is read outside the lock, as `is_recent` reads it.
  const auto at = clock_();
  auto entries = entries_.lock_even_if_poisoned();
  drop_expired(entries->queue, at);
  // With 3000 survivors the next prune comes at 6000 entries, with 100 still at 1024, so the cost
  // of a full scan is spread over many records.
  entries->prune_at = std::max(kFirstPrune, 2 * entries->queue.size());
}

void RecentSelfWrites::record_for(const std::filesystem::path& path, std::chrono::nanoseconds lifetime) {
  record_at(path, lifetime, clock_());
}

void RecentSelfWrites::settle(const std::filesystem::path& path) {
  const auto stamp = file_stamp(path);
  auto entries = entries_.lock_even_if_poisoned();
  if (!stamp) {
    // With the old settle gone, is_recent counts every live record of the path again.
    entries->settled.erase(path.native());
    return;
  }
  entries->settled.insert_or_assign(path.native(), Left{*stamp, records_made_.load(std::memory_order_acquire)});
  if (entries->settled.size() < entries->prune_settled_at) return;
  // A path whose file has changed since can make no event ours any more.
  std::erase_if(entries->settled, [](const auto& settled) {
    const auto now = file_stamp(settled.first);
    return !now || *now != settled.second.stamp;
  });
  entries->prune_settled_at = std::max(kFirstPrune, 2 * entries->settled.size());
}

bool RecentSelfWrites::is_recent(const std::filesystem::path& path) {
  const auto now = clock_();
  std::optional<Left> left;
  std::vector<std::filesystem::path> removed_above;  // settled as gone
  {
    auto entries = entries_.lock_even_if_poisoned();
    const auto& settled = entries->settled;
    if (auto found = settled.find(path.native()); found != settled.end()) left = found->second;
    // Climbs from the parent and stops before the root folder, or at the empty path when the given
    // one is relative.
    for (auto above = path.parent_path(); !settled.empty() && above.has_relative_path(); above = above.parent_path()) {
      if (auto found = settled.find(above.native()); found != settled.end() && !found->second.stamp) {
        removed_above.push_back(above);
      }
    }
  }
  // Read outside the lock: the file system may be slow, and writers record meanwhile.
  if (left) {
    if (const auto disk = file_stamp(path); disk && *disk == left->stamp) return true;
  }
  // Nothing appears inside a folder that is still gone: this is the echo of its removal.
  for (const std::filesystem::path& folder : removed_above) {
    if (const auto disk = file_stamp(folder); disk && !*disk) return true;
  }
  auto entries = entries_.lock_even_if_poisoned();
  drop_expired(entries->queue, now);
  return std::ranges::any_of(entries->queue, [&](const Entry& entry) {
    // An entry for the path itself counts when there is no settle or when it was made after it:
    // with records_before at 5, number 6 counts and number 5 does not. An entry for a containing
    // folder counts whatever its number.
    if (!veltrix::platform::path_is_under(path.native(), entry.path)) return false;
    // The settle said what this write left, and the disk no longer holds it.
    return !left || entry.number > left->records_before || !veltrix::platform::same_path(entry.path, path.native());
  });
}

void RecentSelfWrites::forget(const std::filesystem::path& path) {
  auto entries = entries_.lock_even_if_poisoned();
  std::erase_if(entries->queue, [&path](const Entry& entry) {
    return veltrix::platform::same_path(entry.path, path.native());
  });
  entries->settled.erase(path.native());
}

std::size_t RecentSelfWrites::entries_held() { return entries_.lock_even_if_poisoned()->queue.size(); }

std::size_t RecentSelfWrites::settles_held() { return entries_.lock_even_if_poisoned()->settled.size(); }

}  // namespace veltrix_lib::fs::self_writes
