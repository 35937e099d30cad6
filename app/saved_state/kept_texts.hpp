#pragma once
// What a process keeps of the few store files it rewrites often (the activity logs, the
// sync journal): one entry per path, the most recent last, so that a transaction that
// finds the bytes it wrote last on disk need not decode them again. Each entry type has
// a `path` member; the cache is safe to share between threads.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace veltrix_lib::saved_state {

template <class Entry>
class KeptTexts {
 public:
  explicit KeptTexts(std::size_t capacity) : capacity_(capacity) {}

  // Keeps `entry` as what is known of its path.
  void keep(Entry entry) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& kept) { return kept.path == entry.path; });
    entries_.push_back(std::move(entry));
    if (entries_.size() > capacity_) entries_.pop_front();
  }

  void forget(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& kept) { return kept.path == path; });
  }

  // The entry of `path`, taken out, when `fits` it; the caller keeps it again once written.
  template <class Fits>
  std::optional<Entry> take(const std::filesystem::path& path, Fits fits) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(entries_, [&](const Entry& kept) { return kept.path == path; });
    if (found == entries_.end() || !fits(*found)) return std::nullopt;
    Entry kept = std::move(*found);
    entries_.erase(found);
    return kept;
  }

  // `read` of the entry of `path`, left in place, when `fits` it.
  template <class Fits, class Read>
  auto read(const std::filesystem::path& path, Fits fits, Read read) -> std::optional<decltype(read(std::declval<const Entry&>()))> {
    std::lock_guard lock(mutex_);
    for (const Entry& kept : entries_) {
      if (kept.path == path && fits(kept)) return read(kept);
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::deque<Entry> entries_;
  std::size_t capacity_;
};

}  // namespace veltrix_lib::saved_state
