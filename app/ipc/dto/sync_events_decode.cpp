// The decoder of `SyncEvent`, in a unit of its own (app/ipc/dto/sync_event_union.hpp).
#include "app/ipc/dto/sync_event_union.hpp"

namespace veltrix::record {

using veltrix_lib::ipc::dto::sync_events::sync_event_union;
using Event = veltrix_lib::ipc::dto::sync_events::SyncEvent;

Decoded<Event> Codec<Event>::decode(const Input& in) { return sync_event_union().decode(in); }

}  // namespace veltrix::record
