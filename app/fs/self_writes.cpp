#include "app/fs/self_writes.hpp"

#include <algorithm>
#include <utility>

#include "platform/path_components.hpp"

namespace veltrix_lib::fs::self_writes {

RecentSelfWrites::RecentSelfWrites(Clock clock) : clock_(std::move(clock)) {}

void RecentSelfWrites::record(const std::filesystem::path& path) { record_at(path, ttl_, clock_()); }

void RecentSelfWrites::record_at(const std::filesystem::path& path, std::chrono::nanoseconds lifetime,
                                 std::chrono::steady_clock::time_point now) {
  Entry entry{path, now + lifetime};
  entries_.lock_even_if_poisoned()->push_back(std::move(entry));
  records_made_.fetch_add(1, std::memory_order_acq_rel);
}

void RecentSelfWrites::record_for(const std::filesystem::path& path, std::chrono::nanoseconds lifetime) {
  record_at(path, lifetime, clock_());
}

bool RecentSelfWrites::is_recent(const std::filesystem::path& path) {
  const auto now = clock_();
  auto entries = entries_.lock_even_if_poisoned();
  std::erase_if(*entries, [now](const Entry& entry) { return entry.expires_at <= now; });
  return std::ranges::any_of(*entries, [&path](const Entry& entry) {
    return veltrix::platform::path_is_under(path.native(), entry.path.native());
  });
}

void RecentSelfWrites::forget(const std::filesystem::path& path) {
  std::erase_if(*entries_.lock_even_if_poisoned(), [&path](const Entry& entry) {
    return veltrix::platform::same_path(entry.path.native(), path.native());
  });
}

}  // namespace veltrix_lib::fs::self_writes
