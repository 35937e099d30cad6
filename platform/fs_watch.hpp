#pragma once
// Folder trees watched through inotify, which has no recursive mode: a root is walked
// and every folder gets a watch of its own, added through the folder's own descriptor
// (opened with O_NOFOLLOW beneath its parent), so no link below a root is ever
// followed, not even a folder swapped for a link during the walk. A root that is
// itself a link is followed; every path reported starts with the root exactly as the
// caller gave it. New folders are walked as they appear and the files already in them
// are reported as created; a lost-events overflow walks every root again and reports
// every file as modified. `watch`/`unwatch` run on the caller's thread; `next_batch`
// on one reading thread. Thread-safe.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.hpp"

namespace veltrix::platform {

struct FsEvent {
  enum class Kind {
    created,
    removed,
    modified,
    renamed,       // paths: the old name, then the new
    renamed_from,  // a rename whose other half lies outside the watched trees
    renamed_to,
  };
  Kind kind = Kind::modified;
  std::vector<std::filesystem::path> paths;
  // A modification that leaves the file as its writer finished it: reported by the
  // writer's close, or by the reread of every folder after lost events.
  bool complete = false;
  friend bool operator==(const FsEvent&, const FsEvent&) = default;
};

// What one read gave: the events in order and the watch errors met on the way.
struct FsBatch {
  std::vector<FsEvent> events;
  std::vector<std::string> errors;
};

// Whether the folder at `relative` (its path below the root, "/"-separated, never
// empty) gets watches for itself and its subtree.
using DescendInto = std::function<bool(std::string_view relative)>;

// Runs `work(i)` once for every i in [0, count), perhaps on several threads at once,
// and returns when every call has returned.
using Spread = std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;

// How watches are added; tests swap it to inject failures.
using AddWatch = std::function<int(int inotify_fd, const char* path, std::uint32_t mask)>;

class FsWatch {
 public:
  // A new inotify instance and its stop signal. The instance limit reads "the inotify
  // instance limit is reached (fs.inotify.max_user_instances)"; other failures give
  // the system's text.
  static std::expected<std::unique_ptr<FsWatch>, std::string> create(AddWatch add_watch = {});
  ~FsWatch();
  FsWatch(const FsWatch&) = delete;
  FsWatch& operator=(const FsWatch&) = delete;

  // Watches the existing folder `root` and every folder below it that `descend`
  // accepts. On failure the watches this walk added are removed again; the watch limit
  // reads "watch <folder>: the inotify watch limit is reached
  // (fs.inotify.max_user_watches)". Watching a root twice adds nothing. With `spread`,
  // a large tree's subtrees are walked through it (the first failure named is still
  // the one met first in the walk's order).
  std::expected<void, std::string> watch(const std::filesystem::path& root, DescendInto descend,
                                         const Spread& spread = {});

  // The watches of a root whose tree another walk visits (the data folder's scan), so
  // that each folder is opened and listed once: that walk tells `listing` of each folder
  // before it lists it, and `passing` of each folder below a listed one that it does not
  // enter, which is walked here at once. Both are thread-safe; the folder's handle is
  // only watched through, never read. No batch may be read before `finish`: until then
  // these watches are not in the table, and their events would be dropped. A planting
  // dropped unfinished leaves its watches until the instance closes.
  class Planting {
   public:
    void listing(int folder, std::string_view relative);
    void passing(int parent, std::string_view name, std::string_view relative);

   private:
    friend class FsWatch;
    Planting(const FsWatch& owner, std::filesystem::path root, DescendInto descend)
        : owner_(owner), root_(std::move(root)), descend_(std::move(descend)) {}
    bool accepts(std::string_view relative) const;
    bool watch_folder(int folder, std::string_view relative);

    const FsWatch& owner_;  // outlives the planting
    std::filesystem::path root_;
    DescendInto descend_;
    std::mutex mutex_;
    bool root_listed_ = false;
    // Each watch with its folder below the root and that folder's path, built on the
    // walking threads so that `finish` only moves them.
    struct Added {
      int wd;
      std::string relative;
      std::string path;  // as the watch's use keeps it
    };
    std::vector<Added> added_;
    std::size_t failed_ = 0;
    std::string first_error_;
  };

  // A planting of `root` (an existing folder) with `descend` as `watch` takes them.
  std::unique_ptr<Planting> plant(const std::filesystem::path& root, DescendInto descend);

  // Watches the planted root as `watch(root, descend)` would have, with the same
  // folders and failure texts (the first failure met): what the other walk did not
  // visit is walked here, the whole tree when it never listed the root.
  std::expected<void, std::string> finish(std::unique_ptr<Planting> planting);

  // Stops reporting under `root` (the path as given to `watch`); a folder that another
  // root reaches too stays watched for that one.
  void unwatch(const std::filesystem::path& root);

  // Waits until events arrive, `deadline` passes (none: no limit) or `stop` is called.
  // None once stopped; an empty batch when the time ran out.
  std::optional<FsBatch> next_batch(std::optional<std::chrono::steady_clock::time_point> deadline);

  // Makes the waiting and every later `next_batch` answer none. Any thread.
  void stop();

  // Hands raw inotify records to the next read, as if the kernel had sent them (an
  // overflow, say). For tests.
  void inject(std::span<const std::byte> records);

  // The number of folders watched now.
  std::size_t watch_count();

  // Whether every event queued so far has been handed out by `next_batch` and its
  // reader has called `batch_done` since: what a change made before this call caused is
  // then in the reader's hands. Any thread.
  bool caught_up();
  // The reading thread is done with the last batch `next_batch` gave.
  void batch_done() { reading_.store(false); }

 private:
  struct Root {
    std::filesystem::path path;
    DescendInto descend;
  };
  struct Use {
    std::size_t root;      // key in roots_
    // The folder as reached from that root, as plain text: a path object keeps each of
    // its parts besides, and a watch is kept for every folder of every target.
    std::string path;
    std::string relative;  // below the root; empty for the root itself
    std::filesystem::path child(std::string_view name) const { return std::filesystem::path(path) / name; }
    friend bool operator==(const Use&, const Use&) = default;
  };
  struct Walk;
  struct Subtree;

  std::expected<void, std::string> watch_locked(const std::filesystem::path& root, DescendInto descend,
                                                const Spread& spread);
  std::expected<void, std::string> walk_root_spread_locked(std::size_t root, Walk& walk, const Spread& spread);
  void walk_subtree(int fd, std::size_t root, const std::filesystem::path& path, const std::string& relative,
                    Subtree& into, int depth) const;
  FsWatch(FileDescriptor inotify, FileDescriptor wake, AddWatch add_watch);

  std::expected<void, std::string> walk_root_locked(std::size_t root, Walk& walk);
  void walk_folder_locked(std::size_t root, const std::filesystem::path& path, const std::string& relative,
                          Walk& walk);
  void walk_below_locked(int fd, std::size_t root, const std::filesystem::path& path, const std::string& relative,
                         Walk& walk, int depth);
  bool add_use_locked(int folder_fd, const Use& use, Walk& walk);
  void drop_uses_locked(std::size_t root, const std::filesystem::path& under);
  void rekey_locked(std::size_t root, const std::filesystem::path& from, const std::filesystem::path& to,
                    const std::string& to_relative);
  void translate_locked(std::span<const std::byte> bytes, FsBatch& batch);
  void overflow_locked(FsBatch& batch);
  std::vector<Use> uses_of_locked(int wd) const;

  FileDescriptor inotify_;
  FileDescriptor wake_;  // eventfd: stop and injected records
  AddWatch add_watch_;
  std::mutex mutex_;
  // Every watch with the folders it stands for: two roots reaching one folder share
  // its inotify watch, which goes only when its last use goes.
  std::map<int, std::vector<Use>> watches_;
  std::map<std::size_t, Root> roots_;
  std::size_t next_root_ = 0;
  std::vector<std::byte> injected_;
  bool stopped_ = false;
  // Set before the reader takes records off the queue, cleared by `batch_done`.
  std::atomic<bool> reading_ = false;
};

}  // namespace veltrix::platform
