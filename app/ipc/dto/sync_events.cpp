#include "app/ipc/dto/sync_events.hpp"

namespace veltrix_lib::ipc::dto::sync_events {
namespace {

const auto& sync_event_union() {
  using namespace veltrix::record;
  static const auto spec = tagged_union(
      "SyncEvent", kSyncEventsModule, &SyncEvent::value,
      doc(" Every action of the sync side, sent on \"repository-sync-event\" and kept in the\n"
          " sync activity log."),
      tag("kind"), rename_all(snake_case), kMemoryMigratedVariant);
  return spec;
}

}  // namespace

std::string_view kind_name(const SyncEvent& event) { return sync_event_union().wire_names()[event.value.index()]; }

}  // namespace veltrix_lib::ipc::dto::sync_events

namespace veltrix::record {

using veltrix_lib::ipc::dto::sync_events::sync_event_union;
using Event = veltrix_lib::ipc::dto::sync_events::SyncEvent;

void Codec<Event>::write(const Event& v, std::string& out) { sync_event_union().write(v, out); }
json::Value Codec<Event>::to_value(const Event& v) { return sync_event_union().to_value(v); }
Decoded<Event> Codec<Event>::decode(const Input& in) { return sync_event_union().decode(in); }
TypeDesc Codec<Event>::describe(TypeCollection& c) { return sync_event_union().describe(c); }
void Codec<Event>::debug(const Event& v, std::string& out) { sync_event_union().debug(v, out); }

}  // namespace veltrix::record
