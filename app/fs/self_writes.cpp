#include "app/fs/self_writes.hpp"

#include <algorithm>
#include <utility>

#include "platform/path_components.hpp"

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
    entries->queue.push_back(std::move(entry));
    prune = entries->queue.size() >= entries->prune_at;
  }
  records_made_.fetch_add(1, std::memory_order_acq_rel);
  if (!prune) return;
  // The clock is read outside the lock, as `is_recent` reads it.
  const auto at = clock_();
  auto entries = entries_.lock_even_if_poisoned();
  drop_expired(entries->queue, at);
  entries->prune_at = std::max(kFirstPrune, 2 * entries->queue.size());
}

void RecentSelfWrites::record_for(const std::filesystem::path& path, std::chrono::nanoseconds lifetime) {
  record_at(path, lifetime, clock_());
}

bool RecentSelfWrites::is_recent(const std::filesystem::path& path) {
  const auto now = clock_();
  auto entries = entries_.lock_even_if_poisoned();
  drop_expired(entries->queue, now);
  return std::ranges::any_of(entries->queue, [&path](const Entry& entry) {
    return veltrix::platform::path_is_under(path.native(), entry.path);
  });
}

void RecentSelfWrites::forget(const std::filesystem::path& path) {
  std::erase_if(entries_.lock_even_if_poisoned()->queue, [&path](const Entry& entry) {
    return veltrix::platform::same_path(entry.path, path.native());
  });
}

std::size_t RecentSelfWrites::entries_held() { return entries_.lock_even_if_poisoned()->queue.size(); }

}  // namespace veltrix_lib::fs::self_writes
