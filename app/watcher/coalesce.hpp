#pragma once
// The watcher's coalescing: changed paths wait until they have been quiet for 100 ms,
// then become one event per artifact or side file; four or more artifact changes
// within 500 ms open a burst, released as one bulk event 500 ms after its last change
// or 2 s after it began, whichever comes first. Pure over the steady clock: the
// caller passes every time, so tests drive it with synthetic ones. Owned by the
// watcher thread; not thread-safe.
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/watcher/event.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::watcher::coalesce {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kQuiet{100};
inline constexpr std::chrono::milliseconds kBurstWindow{500};
inline constexpr std::chrono::milliseconds kBurstLimit{2000};
// More artifact changes than this within the window open a burst.
inline constexpr std::size_t kSinglesPerWindow = 3;

struct PendingPath {
  Clock::time_point last_event;
  event::ArtifactChangeKind first_kind = event::ArtifactChangeKind::Modified;
  event::ArtifactChangeKind last_kind = event::ArtifactChangeKind::Modified;
};

struct CoalesceState {
  // Keyed by the path relative to the data folder, "/"-separated, ordered component by
  // component.
  std::map<std::string, PendingPath, veltrix::platform::PathLess> pending;
  std::deque<Clock::time_point> recent;  // one per artifact change in the last 500 ms
  std::vector<event::ArtifactChange> burst;
  std::optional<Clock::time_point> burst_start;
  // Set exactly while a burst is active; burst_start is then set too.
  std::optional<Clock::time_point> burst_deadline;
};

// The pending paths quiet for 100 ms at `now`, in component order; the map is not
// changed.
std::vector<std::string> take_matured_paths(const CoalesceState& state, Clock::time_point now);

// The events to send at `now`, in sending order: the side-file kinds first
// (categories, memory metadata, denylist, then workflow types and origins by slug in
// byte order, each at most once), then singles or a released bulk.
std::vector<event::WatcherEvent> coalesce_watcher_events(CoalesceState& state, Clock::time_point now);

// When the watcher must run the coalescing next: the earliest maturity of a pending
// path or the burst's release; none when neither exists.
std::optional<Clock::time_point> next_deadline(const CoalesceState& state);

}  // namespace veltrix_lib::watcher::coalesce
