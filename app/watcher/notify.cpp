/*
 * Watches a data folder and its extra roots on one thread, which turns batches of file-system
 * events into coalesced messages for the application, wake-ups for the sync poller and a set of
 * changed paths for the workspace to reread. The handle and the thread share the extra roots and
 * the changed paths through locks, while the thread reaches the watch layer by plain reference, so
 * it must be joined before the layer goes. A plain start watches the whole tree at once and knows
 * nothing of earlier changes. A planted start lets the workspace scan place the watches: plant,
 * scan with the visitor, start, store the handle in the slot, then close the gap by rereading what
 * changed meanwhile.
 */
#include "app/watcher/notify.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeindex>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/answer_cache.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/events.hpp"
#include "app/lib/poll_wait.hpp"
#include "app/lib/repository_context.hpp"
#include "core/lower_case.hpp"
#include "core/parallel.hpp"
#include "platform/fs_watch.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"
#include "platform/temp_sibling.hpp"
#include "platform/unicode.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::watcher::notify {
namespace {

namespace platform = veltrix::platform;
using event::ArtifactChangeKind;
using platform::FsEvent;

constexpr std::string_view kLogTarget = "veltrix_lib::watcher::notify";

// The components of `path` below `folder`, joined with "/"; none when it does not lie
// under it, and "" for the folder itself.
std::optional<std::string> relative_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // This test has to come first, because below the folder's components are only counted and
  // skipped, not compared. With folder /data/repo and path /data/repo/contexts/a.md, what is left
  // is "contexts/a.md".
  if (!platform::path_is_under(path.native(), folder.native())) return std::nullopt;
  const auto parts = platform::path_components(path.native());
  const std::size_t skip = platform::path_components(folder.native()).size();
  std::string relative;
  for (std::size_t i = skip; i < parts.size(); ++i) {
    if (!relative.empty()) relative += '/';
    relative += parts[i];
  }
  return relative;
}

// Without a "/" `find` gives npos and the whole text is returned, so "contexts" and
// "contexts/a.md" both give "contexts", and "" gives "".
std::string_view first_component(std::string_view relative) { return relative.substr(0, relative.find('/')); }

// A null `self_writes` means no filter: every path then counts as an outside change.
bool is_recent(fs::self_writes::RecentSelfWrites* self_writes, const std::filesystem::path& path) {
  return self_writes && self_writes->is_recent(path);
}

// What changed below the data folder since the last take. Shared by the handle and its
// thread; every operation completes its change, so a poisoned lock is taken over.
struct ChangedPaths {
  static constexpr std::size_t kMostPaths = 4096;
  // True at first, since nothing is known of the time before the watches. A take swaps in a set
  // with false, and `launch` clears it when the scan placed the watches.
  bool whole = true;  // the taker must check everything
  std::set<std::string> paths{};

  void add(std::string relative) {
    if (whole) return;
    // The size is tested before the insert, so with 4,096 paths held the next `add` gives up the
    // list even for a path already in it. From then on `add` does nothing until a take.
    if (relative.empty() || paths.size() >= kMostPaths) {
      whole = true;
      paths.clear();
      return;
    }
    paths.insert(std::move(relative));
  }
};
using SharedChanges = platform::Guarded<ChangedPaths>;

// The poller's wake-up for outside changes of the sources: a burst of events (an editor's
// save, a checkout, a pull) wakes it once, when the burst has been quiet for a moment,
// and a change that never stops still wakes it every so often.
struct SourceWake {
  static constexpr auto kQuiet = std::chrono::milliseconds(150);
  static constexpr auto kLongest = std::chrono::milliseconds(1000);
  static constexpr std::size_t kMostPaths = 4096;
  // When the poller is to be woken; empty while no burst is waiting.
  std::optional<coalesce::Clock::time_point> due;
  // The burst's first event, while `due` is set (a plain value: g++ 12 reads an optional
  // one here as maybe uninitialised).
  coalesce::Clock::time_point first{};
  // The burst's paths, so the poller passes only the contexts they concern; past the
  // bound the burst stands for any change.
  std::vector<std::filesystem::path> paths;
  bool whole = false;

  void note(coalesce::Clock::time_point now, std::vector<std::filesystem::path>& touched) {
    if (!due) first = now;
    // Each event moves the wake-up to 150 ms after itself, but never beyond 1,000 ms after the
    // first. In a burst from 0 ms on, an event at 100 ms gives 250, while one at 900 ms gives
    // 1,000 and not 1,050.
    due = std::min(now + kQuiet, first + kLongest);
    // Counts the incoming paths before repeats are dropped, so the bound may be reached with fewer
    // distinct ones. `whole` then holds for the rest of the burst, until `wake_poller_for` resets
    // it.
    if (whole || paths.size() + touched.size() > kMostPaths) {
      whole = true;
      paths.clear();
      return;
    }
    for (std::filesystem::path& path : touched) {
      // Drops a path only when it repeats the one just before it, as several events in a row for
      // one saved file do. In a, a, b, a the result is a, b, a, so the receiver may see a path
      // twice.
      if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
    }
  }
  // Whether the wake-up is due at `now`; a due one is taken.
  bool take_due(coalesce::Clock::time_point now) {
    if (!due || now < *due) return false;
    // Only the time is taken here; `paths` and `whole` stay for `wake_poller_for`, which empties
    // them.
    due.reset();
    return true;
  }
};

// Everything the thread holds: shared copies, never the application's managed state,
// which goes with the slot that owns this watcher.
struct Loop {
  lib::App& app;  // outlives the slot, and so this thread
  // Owned by `Running`, whose destructor joins the thread before its members are destroyed, so the
  // reference holds for as long as `run` does.
  platform::FsWatch& layer;
  std::filesystem::path root;
  std::string token;
  std::string channel;
  std::shared_ptr<SharedRoots> roots;
  std::shared_ptr<lib::PollWake> wake;
  std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes;
  std::shared_ptr<git::GitAnswerCache> answers;
  std::shared_ptr<SharedChanges> changes;

  void wake_poller() const {
    if (wake) wake->notify();
  }
  void wake_poller_for(std::vector<std::filesystem::path> paths) const {
    if (wake) wake->notify_changed(std::move(paths));
  }
  void wake_poller_for(SourceWake& sources) const {
    // A burst past the bound has dropped its paths, so the poller gets the wake-up that names
    // none.
    if (sources.whole) {
      wake_poller();
    } else {
      wake_poller_for(std::move(sources.paths));
    }
    // A moved-from vector is only promised to be valid, not empty, so it is cleared before the
    // next burst fills it.
    sources.paths.clear();
    sources.whole = false;
  }

  // Runs one event through four independent tests, so a single event may do several things: wake
  // the poller at once for an extra root, extend the source burst, wake it for a workflow type,
  // and enter the pending map.
  void take(const FsEvent& event, coalesce::CoalesceState& state, SourceWake& sources,
            coalesce::Clock::time_point now) const {
    std::vector<std::filesystem::path> extra;
    // The list is copied so that the lock is not held during the path tests. If the lock is
    // poisoned the copy stays empty and no extra root matches for this event.
    if (auto held = roots->lock()) extra = **held;
    std::vector<std::filesystem::path> touched;
    if (touches_target_artifacts(event, root, extra, self_writes.get(), &touched)) wake_poller_for(std::move(touched));
    // May just have been moved from, and must not carry paths of the extra roots into the source
    // burst.
    touched.clear();
    if (touches_data_sources(event, root, self_writes.get(), &touched)) sources.note(now, touched);
    // Own writes included: the poller republishes the catalog after pulls and reverts too.
    const bool workflow_type = std::ranges::any_of(event.paths, [&](const std::filesystem::path& path) {
      return path.filename() == "workflow-type.json" && platform::path_is_under(path.native(), root.native());
    });
    // Sent at once and without paths, beside any source burst the same event may have extended.
    if (workflow_type) wake_poller();
    event_data_paths(event, state, root, self_writes.get(), now);
  }

  void note_changes(const platform::FsBatch& batch) const {
    auto held = changes->lock_even_if_poisoned();
    // An error may stand for lost events, so the paths noted no longer tell the full story and the
    // next take must answer none.
    if (!batch.errors.empty()) held->whole = true;
    for (const FsEvent& event : batch.events) {
      for (const std::filesystem::path& path : event.paths) {
        if (auto relative = relative_below(path, root)) held->add(std::move(*relative));
      }
    }
  }

  void send(const event::WatcherEvent& payload) const {
    // Asked first so that the debug text is built only when it will be written.
    if (platform::log_enabled(platform::LogLevel::debug)) {
      platform::log_record(platform::LogLevel::debug, kLogTarget,
                           "watcher event: " + veltrix::record::debug_text(payload));
    }
    const ipc::dto::RepositoryEvent<event::WatcherEvent> envelope{token, payload};
    // A failed broadcast is logged and the event is dropped; the thread goes on with the next one.
    if (auto sent = app.broadcast(channel, veltrix::record::to_json_text(envelope)); !sent) {
      platform::log_warn(kLogTarget, "failed to emit a watcher event: {}", sent.error());
    }
  }

  void run() const {
    coalesce::CoalesceState state;
    SourceWake sources;
    for (;;) {
      std::optional<coalesce::Clock::time_point> deadline = coalesce::next_deadline(state);
      // The wait ends at the earlier of the two times, the coalescer's or the source burst's; with
      // neither set no deadline is passed.
      if (sources.due && (!deadline || *sources.due < *deadline)) deadline = sources.due;
      std::optional<platform::FsBatch> batch = layer.next_batch(deadline);
      // No batch ends the thread, and whatever is still pending in `state` and `sources` is
      // dropped with it.
      if (!batch) return;
      if (seams::before_batch) seams::before_batch();
      const auto now = coalesce::Clock::now();
      // Done before this batch's events are noted, because `note` would push a wake-up that is
      // already due further out. With a burst begun at 0 ms, due at 150, an event handled at 160
      // would move it to 310.
      if (sources.take_due(now)) wake_poller_for(sources);
      for (const std::string& error : batch->errors) platform::log_warn(kLogTarget, "file watcher error: {}", error);
      // Our own writes too, before the self-write filter: a kept git answer is stale
      // after any change of the tree, and a lost event may have been anywhere.
      const bool changed = !batch->errors.empty() || std::ranges::any_of(batch->events, [&](const FsEvent& event) {
        return std::ranges::any_of(event.paths, [&](const std::filesystem::path& path) {
          return platform::path_is_under(path.native(), root.native());
        });
      });
      if (changed) {
        // The kept answers and the changed set are brought up to date before `batch_done`, because
        // `take_changed_paths` waits for the layer to be caught up and then reads the set. The
        // other way round, a take could miss changes of this batch.
        answers->worktree_changed();
        note_changes(*batch);
      }
      layer.batch_done();
      for (const FsEvent& event : batch->events) take(event, state, sources, now);
      // Asked after every batch, also one without events, so a pass that a deadline ended still
      // sends what has become due.
      for (const event::WatcherEvent& payload : coalesce::coalesce_watcher_events(state, now)) send(payload);
    }
  }
};

// The channel's name as mounted; an application without a mounted registry (a unit
// test's) sends on the channel's own name, which is what the registry would hold.
std::string watcher_channel(lib::App& app) {
  try {
    return lib::events::resolve_channel(app, std::type_index(typeid(ipc::dto::RepositoryEvent<event::WatcherEvent>)));
  } catch (const std::logic_error&) {
    return std::string(ipc::dto::channel_name(ipc::dto::EventChannel::watcher));
  }
}

}  // namespace

// What exists only while a watcher runs. `WatcherHandle` holds it by pointer, and a null pointer
// is the handle without a watcher, which every method has to allow for.
struct WatcherHandle::Running {
  std::unique_ptr<platform::FsWatch> layer;
  std::shared_ptr<SharedRoots> roots = std::make_shared<SharedRoots>();
  std::shared_ptr<git::GitAnswerCache> answers;
  // The number `watched` returned for this watcher, handed back to `unwatched` when it stops.
  std::uint64_t answers_watch = 0;
  std::shared_ptr<SharedChanges> changes = std::make_shared<SharedChanges>();
  std::thread thread;

  ~Running() { stop(); }

  // Ends the thread; the layer stays open.
  void stop() {
    // The layer is stopped before the join, since the thread may be waiting in `next_batch`, and
    // joining first could wait without end. The pointer is null once `close_beside` has moved the
    // layer out.
    if (layer) layer->stop();
    // Not joinable when the thread could not be started or was joined before, so `stop` may run
    // twice, as it does when the destructor follows `close_beside`.
    if (thread.joinable()) thread.join();
    // Unwatched changes would leave kept answers stale.
    if (answers) answers->unwatched(answers_watch);
    // Keeps a second `stop` from ending the same watch again.
    answers.reset();
  }
};

WatcherHandle::WatcherHandle(std::filesystem::path root, std::string token)
    : root_(std::move(root)), token_(std::move(token)) {}
// Defaulted here and not in the header, where `Running` is incomplete and `unique_ptr` could not
// delete it.
WatcherHandle::~WatcherHandle() = default;
WatcherHandle::WatcherHandle(WatcherHandle&&) noexcept = default;
WatcherHandle& WatcherHandle::operator=(WatcherHandle&&) noexcept = default;

std::vector<std::filesystem::path> WatcherHandle::roots() const {
  if (!running_) return {};
  auto held = running_->roots->lock();
  // A poisoned lock reads as no extra roots, the same answer as a handle without a watcher.
  return held ? **held : std::vector<std::filesystem::path>{};
}

std::optional<std::vector<std::string>> WatcherHandle::take_changed_paths() {
  if (!running_) return std::nullopt;
  // Events of changes made before this call are queued by now; wait until the thread
  // has noted them.
  bool caught_up = running_->layer->caught_up();
  // Looks again every millisecond for up to 100 ms; past that the answer is none, as an event
  // still on its way might be missing from the set.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
       !caught_up && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    caught_up = running_->layer->caught_up();
  }
  // Read and emptied under one hold of the lock, so a change noted by the thread lands either in
  // this take or in the next. This happens even when the wait failed: the paths are then
  // discarded, and answering none makes the caller check everything.
  ChangedPaths taken = std::exchange(*running_->changes->lock_even_if_poisoned(), ChangedPaths{.whole = false});
  if (!caught_up || taken.whole) return std::nullopt;
  return std::vector<std::string>(std::make_move_iterator(taken.paths.begin()),
                                  std::make_move_iterator(taken.paths.end()));
}

void WatcherHandle::check_whole_next() {
  if (running_) running_->changes->lock_even_if_poisoned()->whole = true;
}

void WatcherHandle::close_beside() {
  if (!running_) return;
  running_->stop();
  // Moved out before `reset`, so that the destructor of `Running` finds no layer and the slow
  // closing is not done here. `stop` has already joined the thread, which held a reference to the
  // layer.
  std::unique_ptr<platform::FsWatch> layer = std::move(running_->layer);
  running_.reset();
  try {
    // The function is empty on purpose: the work is the destruction of the captured layer when the
    // thread lets go of it.
    std::thread([gone = std::move(layer)] {}).detach();
  } catch (const std::system_error&) {
    // No thread: closed here.
  }
}

std::size_t WatcherHandle::watch_count() const { return running_ ? running_->layer->watch_count() : 0; }

void WatcherHandle::apply_roots(const std::vector<std::filesystem::path>& wanted) {
  if (!running_) return;
  // Held to the end, so the watcher's thread copies the list either before or after the whole
  // change, never halfway.
  auto held = running_->roots->lock();
  if (!held) return;
  std::vector<std::filesystem::path>& current = **held;
  auto listed = [](const std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
    return std::ranges::any_of(
        list, [&](const auto& entry) { return platform::same_path(entry.native(), path.native()); });
  };
  // The predicate also removes the watch, which is sound because `erase_if` calls it exactly once
  // for each root.
  std::erase_if(current, [&](const std::filesystem::path& root) {
    if (listed(wanted, root)) return false;
    running_->layer->unwatch(root);
    return true;
  });
  for (const std::filesystem::path& root : wanted) {
    std::error_code ignored;
    // `current` grows inside the loop, so a root given twice is watched once. With current {A, B}
    // and wanted {B, C, C}, all existing folders, A is unwatched, B stays and C is added once. A
    // root that is missing or cannot be watched stays out of `current`, so a later call tries it
    // again.
    if (listed(current, root) || !std::filesystem::is_directory(root, ignored)) continue;
    if (running_->layer->watch(root, descend_extra_root)) current.push_back(root);
  }
}

std::expected<WatcherHandle, std::string> start_watcher(lib::App& app, const std::filesystem::path& root,
                                                        std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                                                        std::shared_ptr<lib::PollWake> sync_wake, std::string token,
                                                        platform::AddWatch add_watch) {
  auto layer = platform::FsWatch::create(std::move(add_watch));
  if (!layer) return std::unexpected(std::move(layer.error()));
  // A large clone has thousands of folders to watch, and the mount waits on them:
  // their subtrees on the machine's threads.
  const platform::Spread spread = [](std::size_t count, const std::function<void(std::size_t)>& work) {
    veltrix::for_each_index(count, 8, work, veltrix::Width::wide);
  };
  if (auto watched = (*layer)->watch(root, descend_data_folder, spread); !watched) {
    return std::unexpected(std::move(watched.error()));
  }
  // Passes false for `tracking`: nothing ties these watches to a scan, so the first take asks for
  // a whole check.
  return WatcherHandle::launch(app, root, std::move(*layer), std::move(self_writes), std::move(sync_wake),
                               std::move(token), false);
}

std::expected<WatcherHandle, std::string> WatcherHandle::launch(
    lib::App& app, const std::filesystem::path& root, std::unique_ptr<platform::FsWatch> layer,
    std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes, std::shared_ptr<lib::PollWake> sync_wake,
    std::string token, bool tracking) {
  WatcherHandle handle(root, token);
  handle.running_ = std::make_unique<WatcherHandle::Running>();
  handle.running_->layer = std::move(layer);
  if (tracking) handle.running_->changes->lock_even_if_poisoned()->whole = false;
  auto answers = app.state_or_create<git::GitAnswerCache>(
      [] { return std::make_shared<git::GitAnswerCache>(); });
  handle.running_->answers = answers;
  // The raw pointer is good until the layer is destroyed or moved out, and `stop` calls
  // `unwatched` before either. Registering stands before the thread starts, so the cache knows of
  // this watch when the first batch arrives.
  handle.running_->answers_watch =
      answers->watched(root, self_writes, [layer = handle.running_->layer.get()] { return layer->caught_up(); });
  Loop loop{app,
            *handle.running_->layer,
            root,
            std::move(token),
            watcher_channel(app),
            handle.running_->roots,
            std::move(sync_wake),
            std::move(self_writes),
            std::move(answers),
            handle.running_->changes};
  try {
    handle.running_->thread = std::thread([loop = std::move(loop)] { loop.run(); });
  } catch (const std::system_error& failure) {
    // Returning destroys `handle`, whose `Running` stops the layer, skips the join and takes the
    // watch back from the cache.
    return std::unexpected(std::string("failed to spawn thread: ") + failure.what());
  }
  return handle;
}

// Keeps the layer and the arguments of `launch` across the scan, and is itself the visitor the
// scan calls, passing each call on to `planting`. `start` moves `planting` away, so no visit may
// follow it.
struct PlantedWatcher::Pending final : veltrix::workspace::FolderVisits {
  lib::App& app;  // outlives the watcher
  std::filesystem::path root;
  std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes;
  std::shared_ptr<lib::PollWake> sync_wake;
  std::string token;
  std::unique_ptr<platform::FsWatch> layer;
  // Declared after `layer` and therefore destroyed before it, as it was made by that layer.
  std::unique_ptr<platform::FsWatch::Planting> planting;

  Pending(lib::App& owner, std::filesystem::path folder) : app(owner), root(std::move(folder)) {}
  void listing(int folder, std::string_view relative) override { planting->listing(folder, relative); }
  void passing(int parent, std::string_view name, std::string_view relative) override {
    planting->passing(parent, name, relative);
  }
};

PlantedWatcher::PlantedWatcher(std::unique_ptr<Pending> pending) : pending_(std::move(pending)) {}
PlantedWatcher::~PlantedWatcher() = default;
PlantedWatcher::PlantedWatcher(PlantedWatcher&&) noexcept = default;
PlantedWatcher& PlantedWatcher::operator=(PlantedWatcher&&) noexcept = default;

// The visitor lives on the heap, so the reference stays good when the `PlantedWatcher` itself is
// moved.
veltrix::workspace::FolderVisits& PlantedWatcher::visits() { return *pending_; }

std::expected<WatcherHandle, std::string> PlantedWatcher::start() {
  Pending& pending = *pending_;
  // Finishes the watches before the thread starts. `planting` is used up even on failure, and on
  // success the layer and the other arguments are moved out too, which is why a second call cannot
  // work.
  if (auto watched = pending.layer->finish(std::move(pending.planting)); !watched) {
    return std::unexpected(std::move(watched.error()));
  }
  return WatcherHandle::launch(pending.app, pending.root, std::move(pending.layer), std::move(pending.self_writes),
                               std::move(pending.sync_wake), std::move(pending.token), true);
}

std::expected<PlantedWatcher, std::string> plant_watcher(lib::App& app, const std::filesystem::path& root,
                                                         std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                                                         std::shared_ptr<lib::PollWake> sync_wake, std::string token,
                                                         platform::AddWatch add_watch) {
  auto layer = platform::FsWatch::create(std::move(add_watch));
  if (!layer) return std::unexpected(std::move(layer.error()));
  auto pending = std::make_unique<PlantedWatcher::Pending>(app, root);
  pending->self_writes = std::move(self_writes);
  pending->sync_wake = std::move(sync_wake);
  pending->token = std::move(token);
  // The move that follows changes only the owner; the layer object `planting` came from stays at
  // its address.
  pending->planting = (*layer)->plant(root, descend_data_folder);
  pending->layer = std::move(*layer);
  return PlantedWatcher(std::move(pending));
}

std::expected<PlantedWatcher, std::string> plant_tracking_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
    std::shared_ptr<lib::PollWake> sync_wake) {
  std::string token = repository_context::current_token(app);
  // Entered under the same name as the plain start, so a failure set for that name stops both ways
  // of starting, here before a layer is created.
  if (auto entered = lib::record_call(app, "start_notify_watcher", token); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  return plant_watcher(app, root, std::move(self_writes), std::move(sync_wake), std::move(token));
}

std::expected<WatcherHandle, std::string> start_notify_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
    std::shared_ptr<lib::PollWake> sync_wake) {
  std::string token = repository_context::current_token(app);
  if (auto entered = lib::record_call(app, "start_notify_watcher", token); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  return start_watcher(app, root, std::move(self_writes), std::move(sync_wake), std::move(token));
}

std::vector<ObservedChange> event_relative_paths(const FsEvent& event, const std::filesystem::path& root,
                                                 coalesce::Clock::time_point at) {
  std::vector<ObservedChange> changes;
  auto add = [&](const std::filesystem::path& path, ArtifactChangeKind kind) {
    // Leaves out paths outside `root` and `root` itself. A rename from contexts/a.md to a place
    // outside therefore gives only the deletion of contexts/a.md.
    if (auto relative = relative_below(path, root); relative && !relative->empty()) {
      changes.push_back({std::move(*relative), at, kind});
    }
  };
  auto each = [&](ArtifactChangeKind kind) {
    for (const auto& path : event.paths) add(path, kind);
  };
  switch (event.kind) {
    case FsEvent::Kind::created: each(ArtifactChangeKind::Created); break;
    case FsEvent::Kind::removed: each(ArtifactChangeKind::Deleted); break;
    case FsEvent::Kind::modified: each(ArtifactChangeKind::Modified); break;
    case FsEvent::Kind::renamed_to: each(ArtifactChangeKind::Created); break;
    case FsEvent::Kind::renamed_from: each(ArtifactChangeKind::Deleted); break;
    case FsEvent::Kind::renamed:
      // A rename that does not carry both names gives no change, as its single path could be
      // either the old or the new one.
      if (event.paths.size() >= 2) {
        add(event.paths[0], ArtifactChangeKind::Deleted);
        add(event.paths[1], ArtifactChangeKind::Created);
      }
      break;
  }
  return changes;
}

void event_data_paths(const FsEvent& event, coalesce::CoalesceState& state, const std::filesystem::path& root,
                      fs::self_writes::RecentSelfWrites* self_writes, coalesce::Clock::time_point at) {
  for (const ObservedChange& change : event_relative_paths(event, root, at)) {
    // Tested for each change and not for the event, so one half of a rename can be dropped as our
    // own write while the other is recorded.
    if (is_recent(self_writes, root / change.relative)) continue;
    record_pending_path(state, change);
  }
}

void record_pending_path(coalesce::CoalesceState& state, const ObservedChange& change) {
  if (is_ignored_path(change.relative)) return;
  // `try_emplace` leaves an existing entry alone, which preserves its first kind. A file created
  // at 0 ms and modified at 50 ms ends as first Created, last Modified, with its last event at 50.
  auto [at, inserted] =
      state.pending.try_emplace(change.relative, coalesce::PendingPath{change.at, change.kind, change.kind});
  if (!inserted) {
    at->second.last_event = change.at;
    at->second.last_kind = change.kind;
  }
}

bool is_ignored_path(std::string_view relative) {
  for (std::string_view component : platform::path_components(relative)) {
    // ".." is passed over before the test for a leading ".", which would otherwise drop it. The
    // names are compared as whole components: "contexts/target/a.md" is ignored,
    // "contexts/targets/a.md" is kept.
    if (component == ".." || !platform::is_valid_utf8(component)) continue;
    if (component.starts_with('.') || veltrix::equals_ignoring_ascii_case(component, "thumbs.db") ||
        component.starts_with("~$") || component.ends_with(".swp") ||
        platform::is_temp_sibling(component) || component == "dist" || component == "target" ||
        component == "node_modules") {
      return true;
    }
  }
  return false;
}

bool watch_misses_artifacts(const veltrix::workspace::Workspace& workspace) {
  // Asked on every reload and kept answer: the walk over all paths runs once per
  // version (versions are unique in the process).
  struct Seen {
    std::uint64_t version = 0;
    bool missed = false;
  };
  // One answer for the whole process, that of the version asked last; asking about two versions in
  // turn walks each time.
  static platform::Guarded<Seen> seen;
  // The lock is released before the walk, so two threads may both walk the same version; they
  // store the same result.
  if (auto held = seen.lock_even_if_poisoned(); held->version == workspace.version()) return held->missed;
  auto missed = [](const veltrix::model::ArtifactId& id) { return is_ignored_path(id.relative_path()); };
  std::atomic<bool> found = std::ranges::any_of(workspace.non_utf8(), missed);
  // Bucket by bucket on a few threads: every mount asks it of all its paths.
  const auto& entries = workspace.entries();
  veltrix::for_each_index(entries.bucket_count(), 1024, [&](std::size_t bucket) {
    // Once one path is found the remaining buckets are skipped, also when it was among the paths
    // that are not UTF-8. Relaxed order is enough, as the flag guards no other data.
    if (found.load(std::memory_order_relaxed)) return;
    for (auto it = entries.begin(bucket); it != entries.end(bucket); ++it) {
      if (missed(it->first)) found.store(true, std::memory_order_relaxed);
    }
  });
  *seen.lock_even_if_poisoned() = Seen{workspace.version(), found.load()};
  return found.load();
}

// Each folder's watch was placed before the scan listed it: what changed after its
// listing, or since, is what the watcher noted.
void close_watch_gap(lib::App& app) {
  auto slot = app.state<WatcherSlot>();
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!slot || !workspace) return;
  std::optional<std::vector<std::string>> changed;
  {
    auto held = slot->lock();
    if (!held || !**held) return;
    // Taken in a scope of its own, so the slot's lock, held through a wait of up to 100 ms, is
    // released before the workspace's is asked for. This function never holds both, and so sets no
    // lock order between them.
    changed = (**held)->take_changed_paths();
  }
  std::expected<void, platform::SystemError> reloaded;
  {
    auto held = workspace->lock();
    if (!held) return;
    const bool misses = watch_misses_artifacts(**held);
    // Skips the reload only when the watcher answered with an empty list and no artifact lies in
    // an ignored folder; an answer of none is not the same as no changes.
    if (changed && changed->empty() && !misses) return;
    // {"contexts/a.md"} rereads that path alone. None, or an artifact the watch cannot see,
    // rereads the whole root, since the list would be incomplete.
    reloaded = !changed || misses ? (*held)->reload() : (*held)->reload_paths(*changed);
  }
  if (!reloaded) {
    // The take has already emptied the set, so without this mark the changes that failed to load
    // would be forgotten.
    if (auto held = slot->lock(); held && **held) (**held)->check_whole_next();
    platform::log_warn("veltrix_lib", "reload workspace: {}", reloaded.error().message());
  }
}

bool descend_data_folder(std::string_view relative) { return !is_ignored_path(relative); }

namespace {

bool copies_folder(std::string_view name) { return name == "commands" || name == "skills" || name == "agents"; }

}  // namespace

bool descend_extra_root(std::string_view relative) {
  const std::string_view first = first_component(relative);
  if (copies_folder(first)) return true;
  if (first != "config") return false;
  // Antigravity's home layout keeps its copies one level down.
  if (relative == first) return true;
  // `relative` is longer than `first` here and so has a "/" after it, which keeps the offset in
  // range. "config/skills/x" gives "skills" and is entered; "config/other" is not.
  return copies_folder(first_component(relative.substr(first.size() + 1)));
}

bool touches_target_artifacts(const FsEvent& event, const std::filesystem::path& root,
                              const std::vector<std::filesystem::path>& roots,
                              fs::self_writes::RecentSelfWrites* self_writes, std::vector<std::filesystem::path>* touched) {
  bool touches = false;
  for (const std::filesystem::path& path : event.paths) {
    // Paths in the data folder are left to the other tests, even when an extra root encloses that
    // folder.
    if (platform::path_is_under(path.native(), root.native()) || is_recent(self_writes, path)) continue;
    for (const std::filesystem::path& extra : roots) {
      auto relative = relative_below(path, extra);
      if (!relative) continue;
      const std::string_view first = first_component(*relative);
      if (first == "CLAUDE.md" || first == "AGENTS.md" || copies_folder(first) ||
          (first == "config" && descend_extra_root(*relative) && *relative != first)) {
        // Without a list to fill, the first match settles the answer.
        if (touched == nullptr) return true;
        touches = true;
        touched->push_back(path);
        // One match is enough, so a path under two nested roots is added once.
        break;
      }
    }
  }
  return touches;
}

bool touches_data_sources(const FsEvent& event, const std::filesystem::path& root,
                          fs::self_writes::RecentSelfWrites* self_writes, std::vector<std::filesystem::path>* touched) {
  bool touches = false;
  for (const std::filesystem::path& path : event.paths) {
    if (is_recent(self_writes, path)) continue;
    auto relative = relative_below(path, root);
    // The "contexts" folder is its own first component, so an event on the folder itself counts as
    // well.
    if (!relative || first_component(*relative) != "contexts" || is_ignored_path(*relative)) continue;
    if (touched == nullptr) return true;
    touches = true;
    touched->push_back(path);
  }
  return touches;
}

}  // namespace veltrix_lib::watcher::notify
