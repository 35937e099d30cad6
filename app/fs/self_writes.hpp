#pragma once
// The register of the application's own recent writes. Every writer records a path
// just before it creates, replaces, renames or removes it in the data folder or a
// sync target; the file watcher drops the events of paths recorded in the last two
// seconds, so our own saves and deployed copies do not come back as outside
// changes. A writer that also settles the path once its write is done leaves what
// the file then is (or that it is gone): the watcher drops an event of that path for
// as long as the file is still what we left, however late it handles the event, and
// reports it once anything else wrote there, even within those two seconds. One per
// process, shared as managed state ("selfWrites").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/fs/file_stamp.hpp"
#include "platform/guarded.hpp"
#include "platform/path_components.hpp"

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

  // After a write of `path` that succeeded: notes what the file is now (its stamp,
  // app/fs/file_stamp.hpp) or that nothing is there. The records of
  // `path` itself made before this no longer count for it; those of a folder it lies
  // in still do, and so do the records made after it. A file that cannot be read
  // leaves the records of `path` counting as they were.
  void settle(const std::filesystem::path& path);

  // True when `path` is what its last settle left on disk, or lies in a folder settled
  // as removed that is still gone, or when a live entry's path equals `path` or is a
  // folder that `path` lies in, by components (platform/path_components.hpp), and no
  // later settle of `path` replaced it. Drops the expired entries. The clock is read
  // before the lock, so waiting for it never shortens a lifetime.
  bool is_recent(const std::filesystem::path& path);

  // Removes every entry, live or expired, and the settle whose path equals `path`;
  // those of paths inside it stay.
  void forget(const std::filesystem::path& path);

  // How many records were made so far: a cached answer about the disk taken at one
  // count is stale at a later one, before the write's own file event arrives.
  std::uint64_t records_made() const { return records_made_.load(std::memory_order_acquire); }

  // The entries held now, live or expired but not yet dropped.
  std::size_t entries_held();
  // The settled paths held now.
  std::size_t settles_held();

 private:
  struct Entry {
    std::string path;  // the native text the writer gave, not canonicalised
    std::chrono::steady_clock::time_point expires_at;
    std::uint64_t number = 0;  // records_made once it was made
  };
  // What the last settle of a path left: none when nothing was there.
  struct Left {
    std::optional<FileStamp> stamp;
    std::uint64_t records_before = 0;  // records_made at the settle
  };
  struct Entries {
    std::deque<Entry> queue;
    std::size_t prune_at = kFirstPrune;  // the queue's size that makes a record drop the expired
    std::map<std::string, Left, veltrix::platform::PathLess> settled;
    std::size_t prune_settled_at = kFirstPrune;  // the map's size that makes a settle drop the stale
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
