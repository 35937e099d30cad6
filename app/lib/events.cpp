/*
 * Keeps the table from envelope type to channel name and decides which event kinds go to an
 * activity log. mount_events fills the table under the write lock and resolve_channel looks names
 * up under the read lock, so mounting has to come before the first send.
 */
#include "app/lib/events.hpp"

#include <utility>

namespace veltrix_lib::lib::events {

void mount_events(App& app, const std::vector<EventType>& events) {
  auto registry = app.state_or_create<ManagedEventRegistry>([] { return std::make_shared<ManagedEventRegistry>(); });
  auto names = registry->write();
  if (!names) throw std::logic_error("the event registry lock is poisoned");
  for (const EventType& event : events) (*names)->enter(event.envelope, event.name);
}

std::string resolve_channel(App& app, std::type_index envelope) {
  auto registry = app.state<ManagedEventRegistry>();
  if (!registry) throw std::logic_error("events are sent before the event registry is mounted");
  auto names = registry->read();
  if (!names) throw std::logic_error("the event registry lock is poisoned");
  const std::string* name = (*names)->name_of(envelope);
  if (!name) throw std::logic_error(std::string("an undeclared event type: ") + envelope.name());
  // Returned as a copy, since the pointer refers into the registry and the read lock ends with
  // this function.
  return *name;
}

bool is_logged(EventChannel channel, std::string_view kind) {
  switch (channel) {
    // Kinds are logged unless listed here, so a new or empty kind is logged too.
    case EventChannel::sync: return kind != "cycle_completed";
    case EventChannel::pr:
      return kind != "pr_pull_head_advanced" && kind != "pr_refreshing" && kind != "pr_refresh_complete";
    case EventChannel::watcher: return false;
  }
  // Reaching this is undefined behaviour; a new channel needs its own case above.
  std::unreachable();
}

void warn_append_failed(EventChannel channel, std::string_view error) {
  if (channel == EventChannel::sync) {
    veltrix::platform::log_warn("veltrix_lib::sync::log", "sync-log: append failed: {}", error);
  } else {
    veltrix::platform::log_warn("veltrix_lib::pr::log", "pr-log: append failed: {}", error);
  }
}

}  // namespace veltrix_lib::lib::events
