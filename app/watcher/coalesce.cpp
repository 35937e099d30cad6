/*
 * Turns raw path changes into the events the interface receives. Each run takes the paths that
 * have gone quiet out of the pending map, sorts them into side files and artifacts, and then sends
 * the artifact changes singly or gathers them in a burst. All state lives in the CoalesceState the
 * caller passes in, and the next deadline computed from it tells the caller when to run again.
 */
#include "app/watcher/coalesce.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "app/data/artifact_ids.hpp"
#include "platform/unicode.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::watcher::coalesce {
namespace {

using event::ArtifactChangeKind;
using event::WatcherEvent;
using veltrix::platform::same_path;

// A deletion followed by anything else within the quiet time means the file is back.
ArtifactChangeKind settled_kind(const PendingPath& pending) {
  // Deleted then Modified settles as Modified, while Modified then Deleted settles as Deleted.
  // Steps between the first and the last kind leave no trace.
  if (pending.first_kind == ArtifactChangeKind::Deleted) {
    return pending.last_kind == ArtifactChangeKind::Deleted ? ArtifactChangeKind::Deleted
                                                            : ArtifactChangeKind::Modified;
  }
  return pending.last_kind;
}

}  // namespace

std::vector<std::string> take_matured_paths(const CoalesceState& state, Clock::time_point now) {
  std::vector<std::string> matured;
  // The paths are copied out, so the caller can erase map entries while it walks the result.
  for (const auto& [path, pending] : state.pending) {
    if (pending.last_event + kQuiet <= now) matured.push_back(path);
  }
  return matured;  // the map's order is already the component order
}

std::vector<WatcherEvent> coalesce_watcher_events(CoalesceState& state, Clock::time_point now) {
  bool categories = false;
  bool memory_meta = false;
  bool denylist = false;
  std::set<std::string> workflow_types;
  std::set<std::string> origins;
  std::vector<event::ArtifactChange> changes;

  for (const std::string& path : take_matured_paths(state, now)) {
    auto found = state.pending.find(path);
    if (found == state.pending.end()) throw std::logic_error("a matured path is still pending");
    // Copied before the erase, which destroys the map's entry; the kind is still needed further
    // down.
    const PendingPath pending = found->second;
    state.pending.erase(found);
    if (same_path(path, "categories.yaml")) {
      categories = true;
      continue;
    }
    if (same_path(path, "memory-meta.yaml")) {
      memory_meta = true;
      continue;
    }
    if (same_path(path, "workflow-type-denylist.yaml")) {
      denylist = true;
      continue;
    }
    const std::string text = veltrix::platform::decode_lossy(path);
    std::vector<std::string_view> parts;
    // The parts are views into the decoded text, which must live as long as they do. The last part
    // runs to the end of the text, so contexts/a/origins.yaml gives three parts.
    for (std::size_t at = 0;;) {
      const std::size_t slash = text.find('/', at);
      parts.push_back(std::string_view(text).substr(at, slash == std::string::npos ? slash : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    if (parts.size() == 3 && parts[0] == "contexts" && !parts[1].empty()) {
      if (parts[2] == "workflow-type.json") {
        workflow_types.emplace(parts[1]);
        continue;
      }
      if (parts[2] == "origins.yaml") {
        origins.emplace(parts[1]);
        continue;
      }
    }
    // A path that classifies as no artifact is dropped here without an event, though it has
    // already left the pending map.
    if (auto artifact = veltrix::workspace::classify_path(path)) {
      changes.push_back({commands::artifact_id_to_dto(*artifact), settled_kind(pending)});
    }
  }

  // Changes count from the time they are processed, not from their last file event. Two changes at
  // 0 ms and two more at 300 ms make four, so the second pair opens a burst although the first
  // pair already went out as singles.
  for (std::size_t i = 0; i < changes.size(); ++i) state.recent.push_back(now);
  while (!state.recent.empty() && state.recent.front() < now - kBurstWindow) state.recent.pop_front();

  std::vector<WatcherEvent> out;
  if (categories) out.push_back({WatcherEvent::CategoriesRegistry{}});
  if (memory_meta) out.push_back({WatcherEvent::MemoryMeta{}});
  if (denylist) out.push_back({WatcherEvent::WorkflowDenylist{}});
  for (const std::string& slug : workflow_types) out.push_back({WatcherEvent::WorkflowType{slug}});
  for (const std::string& slug : origins) out.push_back({WatcherEvent::ContextOrigins{slug}});

  if (!changes.empty()) {
    if (state.burst_deadline) {
      if (!state.burst_start) throw std::logic_error("a buffered burst has a start");
      state.burst.insert(state.burst.end(), changes.begin(), changes.end());
      // Each change pushes the release back, but never past the limit: for a burst begun at 0 ms,
      // a change at 1800 ms gives the smaller of 2300 and 2000.
      state.burst_deadline = std::min(now + kBurstWindow, *state.burst_start + kBurstLimit);
    } else if (state.recent.size() <= kSinglesPerWindow) {
      for (const auto& change : changes) out.emplace_back().value.emplace<WatcherEvent::Single>(change);
    } else {
      state.burst = std::move(changes);
      state.burst_start = now;
      state.burst_deadline = now + kBurstWindow;
    }
  }

  // Runs after the merge above, so changes arriving in a late call can still extend the burst:
  // with a release due at 500 ms, a change handled at 600 ms moves it to 1100 ms. Once the limit
  // has passed, the new changes leave with the rest.
  if (state.burst_deadline && now >= *state.burst_deadline) {
    std::vector<event::ArtifactChange> released = std::exchange(state.burst, {});
    state.burst_deadline.reset();
    state.burst_start.reset();
    if (!released.empty()) out.push_back({WatcherEvent::Bulk{std::move(released)}});
  }
  return out;
}

std::optional<Clock::time_point> next_deadline(const CoalesceState& state) {
  std::optional<Clock::time_point> earliest = state.burst_deadline;
  for (const auto& [path, pending] : state.pending) {
    // Scans every entry because the map is ordered by path, not by time. Maturity and release both
    // include the exact instant, so a wake-up at the returned time finds work to do.
    const Clock::time_point matures = pending.last_event + kQuiet;
    if (!earliest || matures < *earliest) earliest = matures;
  }
  return earliest;
}

}  // namespace veltrix_lib::watcher::coalesce
