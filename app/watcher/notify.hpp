#pragma once
// The file watcher of the mounted data folder: its handle and thread, the slot that
// holds the running one, the extra roots (the `.claude` folders of the user and of
// every active sync target), the intake that turns file-system events into pending
// paths, the ignore rule, and the wake-ups of the sync poller. The thread reads
// events of our inotify layer (platform/fs_watch.hpp), coalesces them
// (app/watcher/coalesce.hpp) and sends the results on "repository-watcher-event" with
// the token captured at its start. Which extra roots are wanted is the sync's to say
// (app/sync/watch_roots.hpp); a change of a source below the data folder's
// "contexts" wakes the poller too. Starting and refreshing are also entered in the
// application's call record (app/lib/call_record.hpp), whose failure switch makes a
// start fail, so set-up and activation tests see what ran.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/watcher/coalesce.hpp"
#include "platform/guarded.hpp"

namespace veltrix::platform {
struct FsEvent;
class FsWatch;
using AddWatch = std::function<int(int inotify_fd, const char* path, std::uint32_t mask)>;
}  // namespace veltrix::platform
namespace veltrix::workspace {
class Workspace;
class FolderVisits;
}  // namespace veltrix::workspace
namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}
namespace veltrix_lib::lib {
class PollWake;  // app/lib/poll_wait.hpp
}

namespace veltrix_lib::watcher::notify {

// The extra roots watched now, absolute, in the order they were added. Shared by the
// handle and its thread.
using SharedRoots = veltrix::platform::Guarded<std::vector<std::filesystem::path>>;

// The running watcher of one mounted data folder. Dropping it stops the watch layer and
// joins the thread, so nothing it uses can go before it ends. Move-only.
class WatcherHandle {
 public:
  // A handle with no watcher behind it (nothing is watched and no thread runs).
  WatcherHandle(std::filesystem::path root, std::string token);
  ~WatcherHandle();
  WatcherHandle(WatcherHandle&&) noexcept;
  WatcherHandle& operator=(WatcherHandle&&) noexcept;

  const std::filesystem::path& root() const { return root_; }
  // The repository-context token captured at the start, which every event carries.
  const std::string& token() const { return token_; }
  // The extra roots watched now.
  std::vector<std::filesystem::path> roots() const;
  // The number of folders watched now, the data folder's and the extra roots'.
  std::size_t watch_count() const;

  // The paths below the data folder ("/"-separated) that changed since the last take,
  // our own writes included, or none when only a whole check will do: at the first
  // take, after lost events or a watch error, past 4,096 paths, on a change of the
  // folder itself, or while events queued before this call are still on their way
  // after 100 ms. Either way the next take starts from here.
  std::optional<std::vector<std::string>> take_changed_paths();
  // Makes the next take answer none: what was taken did not reach the workspace.
  void check_whole_next();

  // Stops the watcher as dropping it does, and leaves this handle without one, but
  // closes the layer on a thread of its own: closing removes every watch, milliseconds
  // for thousands, which a remount that replaces this watcher need not wait for.
  void close_beside();

  // Watches the roots of `wanted` that are existing folders and not yet watched, and
  // unwatches the current ones not in it; a root that cannot be watched is left out
  // silently. Nothing happens while the roots lock is poisoned.
  void apply_roots(const std::vector<std::filesystem::path>& wanted);

 private:
  struct Running;  // the layer, the shared roots and the thread
  friend class PlantedWatcher;
  friend std::expected<WatcherHandle, std::string> start_watcher(
      lib::App&, const std::filesystem::path&, std::shared_ptr<fs::self_writes::RecentSelfWrites>,
      std::shared_ptr<lib::PollWake>, std::string, veltrix::platform::AddWatch);
  // The thread over `layer`, in which `root` is watched; with `tracking` the first take
  // names what changed since those watches were placed instead of answering none.
  static std::expected<WatcherHandle, std::string> launch(
      lib::App& app, const std::filesystem::path& root, std::unique_ptr<veltrix::platform::FsWatch> layer,
      std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes, std::shared_ptr<lib::PollWake> sync_wake,
      std::string token, bool tracking);

  std::filesystem::path root_;
  std::string token_;
  std::unique_ptr<Running> running_;
};

// The watcher slot: the handle of the mounted data folder's watcher, or none when no
// folder is mounted or its watcher could not start. Application-managed.
using WatcherSlot = veltrix::platform::Guarded<std::optional<WatcherHandle>>;

inline constexpr std::string_view kWatcherSlotPoisoned = "watcher slot lock poisoned";

// Starts the watcher of the data folder `root`, which drops the echoes recorded in
// `self_writes` and wakes the sync poller through `sync_wake` (either may be null),
// capturing the current repository-context token, which the call record keeps as the
// call's detail. Fails with the layer's text (the inotify limits among them), "failed
// to spawn thread: <error>", or the text made for "start_notify_watcher" in the call
// record.
std::expected<WatcherHandle, std::string> start_notify_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
    std::shared_ptr<lib::PollWake> sync_wake);

// `start_notify_watcher` with the token given instead of read, and no call record;
// `add_watch` replaces the system's call (tests inject failures with it).
std::expected<WatcherHandle, std::string> start_watcher(lib::App& app, const std::filesystem::path& root,
                                                        std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                                                        std::shared_ptr<lib::PollWake> sync_wake, std::string token,
                                                        veltrix::platform::AddWatch add_watch = {});

// A watcher of the data folder whose watches the workspace scan places as it walks:
// each folder is watched before the scan lists it, so a change made after its listing
// raises an event, and no folder is opened and listed twice. Move-only.
class PlantedWatcher {
 public:
  ~PlantedWatcher();
  PlantedWatcher(PlantedWatcher&&) noexcept;
  PlantedWatcher& operator=(PlantedWatcher&&) noexcept;

  // What `Workspace::load` of the root is to tell; lives as long as this.
  veltrix::workspace::FolderVisits& visits();

  // After the scan: watches the folders it did not visit (the whole tree when it never
  // listed the root) and starts the watcher, whose first take names every change since
  // the first watch was placed. Fails as `start_notify_watcher` does. Once only.
  std::expected<WatcherHandle, std::string> start();

 private:
  struct Pending;
  explicit PlantedWatcher(std::unique_ptr<Pending> pending);
  friend std::expected<PlantedWatcher, std::string> plant_watcher(
      lib::App&, const std::filesystem::path&, std::shared_ptr<fs::self_writes::RecentSelfWrites>,
      std::shared_ptr<lib::PollWake>, std::string, veltrix::platform::AddWatch);
  std::unique_ptr<Pending> pending_;
};

// The `PlantedWatcher` of the data folder `root`, with the call record and the token as
// `start_notify_watcher` has them: what changes from its first watch on is noted, so the
// scan misses none (`close_watch_gap` reads them). Fails with the layer's text or the
// call record's.
std::expected<PlantedWatcher, std::string> plant_tracking_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
    std::shared_ptr<lib::PollWake> sync_wake);

// `plant_tracking_watcher` with the token given and no call record, as `start_watcher`.
std::expected<PlantedWatcher, std::string> plant_watcher(lib::App& app, const std::filesystem::path& root,
                                                         std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                                                         std::shared_ptr<lib::PollWake> sync_wake, std::string token,
                                                         veltrix::platform::AddWatch add_watch = {});

// Called on the watcher's thread with every batch of events before it is handled: the
// test bridge holds the watcher there to make it late. (Not in a `testing` namespace,
// which would hide the tests' own from this one.)
namespace seams {
inline std::function<void()> before_batch;
}  // namespace seams

// One path of an event below the data folder, made relative to it ("/"-separated).
struct ObservedChange {
  std::string relative;
  coalesce::Clock::time_point at;
  event::ArtifactChangeKind kind = event::ArtifactChangeKind::Modified;
};

// The changes of one event below `root`, stamped `at`: creations and renames to a new
// name "created", removals and renames away "deleted", data changes "modified"; a
// rename with both names gives the old one "deleted" and the new one "created".
std::vector<ObservedChange> event_relative_paths(const veltrix::platform::FsEvent& event,
                                                 const std::filesystem::path& root, coalesce::Clock::time_point at);

// Puts the event's changes into the pending map, leaving out recent self-writes.
void event_data_paths(const veltrix::platform::FsEvent& event, coalesce::CoalesceState& state,
                      const std::filesystem::path& root, fs::self_writes::RecentSelfWrites* self_writes,
                      coalesce::Clock::time_point at);

// Applies the ignore rule, then enters the change: a new path keeps its kind as the
// first and last, a pending one moves its time and last kind.
void record_pending_path(coalesce::CoalesceState& state, const ObservedChange& change);

// Whether a relative path is editor litter, a temporary file or a build folder: a
// component that begins with "." or "~$", ends with ".swp", is a temporary sibling, is
// "thumbs.db" in any letter case, or is exactly "dist", "target" or "node_modules". A
// component that is not valid UTF-8 is not tested.
bool is_ignored_path(std::string_view relative);

// Whether `workspace` holds an artifact whose changes the data folder's watch misses:
// one whose path the ignore rule drops (a context or skill named "target", say).
bool watch_misses_artifacts(const veltrix::workspace::Workspace& workspace);

// For a workspace whose scan placed the slot's watcher's watches (`PlantedWatcher`):
// rereads the paths the watcher noted since, or the whole root when it lost events or
// misses an artifact's folder. A failure is logged and makes the next take whole.
// Nothing happens without a running watcher.
void close_watch_gap(lib::App& app);

// Whether the data folder's watch descends into the folder at `relative`: every folder
// the ignore rule keeps.
bool descend_data_folder(std::string_view relative);

// Whether an extra root's watch descends into `relative`: the subtrees whose first
// component the wake-up test accepts ("commands", "skills", "agents"), and "config"
// with its own "skills" and "agents" (Antigravity's home layout).
bool descend_extra_root(std::string_view relative);

// True when a path of the event outside `root`, not a recent self-write, lies under
// one of `roots` with "CLAUDE.md", "AGENTS.md", "commands", "skills" or "agents" as its
// first component there, or in "config/skills" or "config/agents". With `touched`, each
// such path is added to it.
bool touches_target_artifacts(const veltrix::platform::FsEvent& event, const std::filesystem::path& root,
                              const std::vector<std::filesystem::path>& roots,
                              fs::self_writes::RecentSelfWrites* self_writes,
                              std::vector<std::filesystem::path>* touched = nullptr);

// True when a path of the event lies below `root`'s "contexts" folder, is kept by the
// ignore rule and is not a recent self-write: an outside edit, deletion, checkout or pull
// of a source, which the sync poller then distributes without waiting for its next
// cycle (our own saves push and wake it themselves). The watcher wakes the poller once
// such a burst has been quiet for 150 ms, or 1 s after its first change at the latest,
// naming the paths of the burst (or none past 4,096). With `touched`, each such path is
// added to it.
bool touches_data_sources(const veltrix::platform::FsEvent& event, const std::filesystem::path& root,
                          fs::self_writes::RecentSelfWrites* self_writes,
                          std::vector<std::filesystem::path>* touched = nullptr);

}  // namespace veltrix_lib::watcher::notify
