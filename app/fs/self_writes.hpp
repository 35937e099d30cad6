#pragma once
// The register of the application's own recent writes. Every writer records a path
// just before it creates, replaces, renames or removes it in the data folder or a
// sync target; the file watcher drops the events of paths recorded in the last two
// seconds, so our own saves and deployed copies do not come back as outside
// changes. One per process, shared as managed state ("selfWrites").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/guarded.hpp"

namespace veltrix_lib::fs::self_writes {

class RecentSelfWrites {
 public:
  static constexpr std::string_view kStateKey = "selfWrites";

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` is read for every record and check; tests pass their own.
  explicit RecentSelfWrites(Clock clock = &std::chrono::steady_clock::now);

  // How long an ordinary record lasts: 2 seconds.
  std::chrono::nanoseconds ttl() const { return ttl_; }

  // Records that the caller is about to write `path`, for the ttl from now.
  void record(const std::filesystem::path& path);

  // Appends an entry for `path` that lives while the clock reads before `now +
  // lifetime`. Never merges with an entry of the same path, so a long operation can
  // record its root for longer and renew it with `forget` + `record`. Drops the
  // expired entries each time the register has doubled since it last did, so a long
  // run of writes with no check in between holds about one ttl's worth.
  void record_at(const std::filesystem::path& path, std::chrono::nanoseconds lifetime,
                 std::chrono::steady_clock::time_point now);
  // `record_at` from the register's own clock.
  void record_for(const std::filesystem::path& path, std::chrono::nanoseconds lifetime);

  // True when a live entry's path equals `path` or is a folder that `path` lies in,
  // by components (platform/path_components.hpp). Drops the expired entries. The
  // clock is read before the lock, so waiting for it never shortens a lifetime.
  bool is_recent(const std::filesystem::path& path);

  // Removes every entry, live or expired, whose path equals `path`; entries of paths
  // inside it stay.
  void forget(const std::filesystem::path& path);

  // How many records were made so far: a cached answer about the disk taken at one
  // count is stale at a later one, before the write's own file event arrives.
  std::uint64_t records_made() const { return records_made_.load(std::memory_order_acquire); }

  // The entries held now, live or expired but not yet dropped.
  std::size_t entries_held();

 private:
  struct Entry {
    std::string path;  // the native text the writer gave, not canonicalised
    std::chrono::steady_clock::time_point expires_at;
  };
  struct Entries {
    std::deque<Entry> queue;
    std::size_t prune_at = kFirstPrune;  // the queue's size that makes a record drop the expired
  };
  static constexpr std::size_t kFirstPrune = 1024;

  Clock clock_;
  std::atomic<std::uint64_t> records_made_ = 0;
  std::chrono::nanoseconds ttl_ = std::chrono::seconds(2);
  // Oldest first. Every operation completes its change or leaves the queue as it
  // was, so a lock poisoned elsewhere is taken over as it is.
  veltrix::platform::Guarded<Entries> entries_;
};

}  // namespace veltrix_lib::fs::self_writes
