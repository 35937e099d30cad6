/*
 * Turns an event into its wire name, finds a kind's position from such a name, and writes the
 * compact and debug text of events, each time from the table that sync_event_union() builds for
 * this file.
 */
#include "app/ipc/dto/sync_events.hpp"

#include "app/ipc/dto/sync_event_union.hpp"

namespace veltrix_lib::ipc::dto::sync_events {

// The variant has to hold a value: one left valueless by an exception has an index outside the
// table.
std::string_view kind_name(const SyncEvent& event) { return sync_event_union().wire_names()[event.value.index()]; }

std::expected<std::size_t, std::string> kind_from_name(std::string_view name) {
  const auto names = sync_event_union().wire_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(veltrix::record::unknown_variant(name, names));
}

}  // namespace veltrix_lib::ipc::dto::sync_events

namespace veltrix::record {

using veltrix_lib::ipc::dto::sync_events::sync_event_union;
using Event = veltrix_lib::ipc::dto::sync_events::SyncEvent;

void Codec<Event>::write(const Event& v, std::string& out) { sync_event_union().write(v, out); }
void Codec<Event>::debug(const Event& v, std::string& out) { sync_event_union().debug(v, out); }

}  // namespace veltrix::record
