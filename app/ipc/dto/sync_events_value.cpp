// The value form and the description of `SyncEvent`, in a unit of its own (app/ipc/dto/sync_event_union.hpp).
#include "app/ipc/dto/sync_event_union.hpp"

namespace veltrix::record {

using veltrix_lib::ipc::dto::sync_events::sync_event_union;
using Event = veltrix_lib::ipc::dto::sync_events::SyncEvent;

json::Value Codec<Event>::to_value(const Event& v) { return sync_event_union().to_value(v); }
TypeDesc Codec<Event>::describe(TypeCollection& c) { return sync_event_union().describe(c); }

}  // namespace veltrix::record
