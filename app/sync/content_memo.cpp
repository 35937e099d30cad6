#include "app/sync/content_memo.hpp"

#include <time.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/sync/snapshot_time.hpp"
#include "core/sync/snapshot_text.hpp"

namespace veltrix_lib::sync::content_memo {
namespace {

// A file system that keeps whole seconds may keep two (FAT); one with finer times
// stamps from the kernel's coarse clock, a few milliseconds a tick.
constexpr std::int64_t kWholeSecondGranularityNs = 2'000'000'000;
constexpr std::int64_t kFineGranularityNs = 20'000'000;
// Records of removed files are never looked up again; past this many the memo starts over.
constexpr std::size_t kMaxRecords = 1 << 18;

std::int64_t ns_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

struct Key {
  dev_t device;
  ino_t inode;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(key.device));
  }
};

// The hash is kept packed and the `modified` text, which the status's own time gives
// again, only as a flag: a memo of every copy of every target kept each as two texts of
// its own.
struct Record {
  off_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  veltrix::sync::SnapshotText hash;
  std::optional<bool> draft;
  bool modified_kept = false;

  static Record of(const struct stat& status, Seen seen) {
    Record record;
    record.size = status.st_size;
    record.modified = ns_of(status.st_mtim);
    record.changed = ns_of(status.st_ctim);
    record.draft = seen.draft;
    record.modified_kept = !seen.modified.empty();
    record.hash = veltrix::sync::SnapshotText(seen.hash);
    return record;
  }

  Seen seen(const struct stat& status) const {
    Seen out;
    out.hash = hash.str();
    out.draft = draft;
    if (modified_kept) out.modified = snapshot_time(status);
    return out;
  }
};

struct Memo {
  std::mutex mutex;
  std::unordered_map<Key, Record, KeyHash> records;
};

Memo& memo() {
  static Memo instance;
  return instance;
}

}  // namespace

std::int64_t read_started() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now);
}

std::optional<Seen> recall(const struct stat& status) {
  Memo& m = memo();
  Record record;
  {
    std::lock_guard lock(m.mutex);
    const auto found = m.records.find(Key{status.st_dev, status.st_ino});
    if (found == m.records.end()) return std::nullopt;
    const Record& kept = found->second;
    if (kept.size != status.st_size || kept.modified != ns_of(status.st_mtim) || kept.changed != ns_of(status.st_ctim)) {
      return std::nullopt;
    }
    record = kept;
  }
  // The texts are made outside the lock: the passes' threads recall side by side.
  return record.seen(status);
}

Identity identity_of(const struct stat& status) {
  return Identity{status.st_dev, status.st_ino, status.st_size, ns_of(status.st_mtim), ns_of(status.st_ctim)};
}

std::int64_t settles_at(const struct stat& status) { return settles_at(identity_of(status)); }

std::int64_t settles_at(const Identity& identity) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const bool whole_seconds = identity.modified % kSecond == 0 && identity.changed % kSecond == 0;
  const std::int64_t granularity = whole_seconds ? kWholeSecondGranularityNs : kFineGranularityNs;
  return std::max(identity.modified, identity.changed) + granularity;
}

bool remember(const struct stat& status, Seen seen, std::int64_t started) {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  const Key key{status.st_dev, status.st_ino};
  // Racily clean: a write after the read could carry the same times. Nothing is kept,
  // so the next look reads the file again.
  if (settles_at(status) >= started) {
    m.records.erase(key);
    return false;
  }
  if (m.records.size() >= kMaxRecords) m.records.clear();
  m.records.insert_or_assign(key, Record::of(status, std::move(seen)));
  return true;
}

void clear() {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  m.records.clear();
}

}  // namespace veltrix_lib::sync::content_memo
