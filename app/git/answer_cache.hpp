#pragma once
// Answers to the slow read-only git questions about the watched data folder, kept while
// nothing they read has moved: the working tree (counted by the watcher's events and by
// the self-write register's records, which come before our own writes) and the git
// files that hold HEAD, the index, the refs and the repository's ignore rules (by file
// identity). Only the folder a running watcher covers keeps answers. Thread-safe;
// application-managed ("gitAnswers").
#include <any>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/fs/file_stamp.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::git {

// One git file as a stat saw it; a missing file is all zeros.
using GitFileStamp = fs::FileStamp;

// A file modified this close before its stamp was taken (or later) may be replaced
// within the same time stamp by a file that looks the same, so no answer is kept on it.
inline constexpr std::int64_t kGitRacyWindowNanoseconds = 2'000'000'000;

// The stamps of `root`'s git files that the cached questions depend on: HEAD, the ref
// HEAD names, the index, packed-refs, refs/remotes/origin/main, config and
// info/exclude, in that order. None when `root/.git` is no folder or HEAD cannot be
// read. `racy` tells whether one was modified within the racy window before now.
struct GitStamps {
  std::vector<GitFileStamp> files;
  bool racy = false;
};
std::optional<GitStamps> git_file_stamps(const std::filesystem::path& root);

// Whether `T` is a `std::expected`: the only answers the cache takes.
template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

class GitAnswerCache {
 public:
  static constexpr std::string_view kStateKey = "gitAnswers";

  // Answers about `root` are kept from now on, `self_writes` (may be null) counting our
  // own writes, and `caught_up` telling whether the watcher has counted every change
  // made so far (called under the cache's lock, so it may not call into the cache; it
  // is dropped before `unwatched` returns). Every kept answer goes. Gives the watch's
  // number for `unwatched`.
  std::uint64_t watched(std::filesystem::path root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                        std::function<bool()> caught_up);
  // Ends the watch numbered `watch` unless a later one replaced it; its answers go.
  void unwatched(std::uint64_t watch);
  // The watcher saw a change under the root: every kept answer is stale.
  void worktree_changed();

  // The kept answer to `question` about `root` while nothing it read has moved, else
  // `compute()`'s, which is kept only when it succeeded and no git file was racy: a
  // question answers a `std::expected`, so a failure or a partial answer is never
  // served again. Never caches without a watch of `root`, nor while the watcher has not
  // caught up with the changes made so far. A caller that asks while the same question
  // is computed at the same generation waits for that computation and takes its kept
  // answer (computing its own when none was kept).
  template <class Compute>
  std::invoke_result_t<Compute&> answer(std::string_view question, const std::filesystem::path& root,
                                        Compute&& compute) {
    using Result = std::invoke_result_t<Compute&>;
    static_assert(is_expected<Result>, "a cached git question answers a std::expected");
    const std::optional<Generation> before = generation(root);
    if (!before) return compute();
    if (std::shared_ptr<const std::any> kept = find(question, *before)) return std::any_cast<const Result&>(*kept);
    // The interface asks several questions over one listing at once: one computes it.
    Flight flight = join(question, *before);
    if (flight.waited) {
      if (std::shared_ptr<const std::any> kept = find(question, *before)) return std::any_cast<const Result&>(*kept);
    }
    struct Land {
      GitAnswerCache* cache;
      const Flight* flight;
      ~Land() { cache->land(*flight); }
    } land{this, &flight};
    Result result = compute();
    if (!before->racy && result.has_value()) keep(question, *before, std::make_shared<const std::any>(result));
    return result;
  }

 private:
  // What a kept answer depends on. Both counts are read before the stamps, so a change
  // that lands while an answer is computed leaves it under an older generation.
  struct Generation {
    std::uint64_t watch = 0;
    std::uint64_t worktree_changes = 0;
    std::uint64_t own_writes = 0;
    std::vector<GitFileStamp> git_files;
    bool racy = false;  // not compared: an equal generation was trusted when kept
    bool same(const Generation& other) const {
      return watch == other.watch && worktree_changes == other.worktree_changes &&
             own_writes == other.own_writes && git_files == other.git_files;
    }
  };
  struct Kept {
    Generation generation;
    std::shared_ptr<const std::any> value;
  };
  struct Watch {
    std::uint64_t last_number = 0;
    std::uint64_t number = 0;  // 0: nothing watched
    std::filesystem::path root;
    std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes;
    std::function<bool()> caught_up;
    std::uint64_t worktree_changes = 0;
    std::map<std::string, Kept, std::less<>> kept;
  };

  // A computation in progress: the generation it was asked at and the thread that runs
  // it. `Flight` is one caller's part: `led` when it computes for the waiters that come
  // (it lands the flight when done), `waited` when it waited for another's to land.
  struct InFlight {
    Generation generation;
    std::thread::id leader;
    bool landed = false;
  };
  struct Flight {
    std::string question;
    std::shared_ptr<InFlight> led;
    bool waited = false;
  };

  std::optional<Generation> generation(const std::filesystem::path& root);
  Flight join(std::string_view question, const Generation& now);
  void land(const Flight& flight);
  std::shared_ptr<const std::any> find(std::string_view question, const Generation& now);
  void keep(std::string_view question, const Generation& at, std::shared_ptr<const std::any> value);

  // Every operation completes its change, so a lock poisoned elsewhere is taken over.
  veltrix::platform::Guarded<Watch> state_;
  // The computations in progress by question, apart from the kept answers: a waiter
  // sleeps on `landed_` without holding the cache.
  std::mutex flights_mutex_;
  std::condition_variable landed_;
  std::map<std::string, std::shared_ptr<InFlight>, std::less<>> flights_;
};

// `answers->answer(...)`, or `compute()` without a cache.
template <class Compute>
std::invoke_result_t<Compute&> cached_answer(GitAnswerCache* answers, std::string_view question,
                                             const std::filesystem::path& root, Compute&& compute) {
  return answers ? answers->answer(question, root, compute) : compute();
}

}  // namespace veltrix_lib::git
