// The decoder of `PrEvent`, in a unit of its own (app/ipc/dto/pr_event_union.hpp).
#include "app/ipc/dto/pr_event_union.hpp"

namespace veltrix::record {

using veltrix_lib::ipc::dto::pr_events::pr_event_spec;
using Event = veltrix_lib::ipc::dto::pr_events::PrEvent;

Decoded<Event> Codec<Event>::decode(const Input& in) { return pr_event_spec().decode(in); }

}  // namespace veltrix::record
