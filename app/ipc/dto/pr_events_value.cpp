// The value form and the description of `PrEvent`, in a unit of its own (app/ipc/dto/pr_event_union.hpp).
#include "app/ipc/dto/pr_event_union.hpp"

namespace veltrix::record {

using veltrix_lib::ipc::dto::pr_events::pr_event_spec;
using Event = veltrix_lib::ipc::dto::pr_events::PrEvent;

json::Value Codec<Event>::to_value(const Event& v) { return pr_event_spec().to_value(v); }
TypeDesc Codec<Event>::describe(TypeCollection& c) { return pr_event_spec().describe(c); }

}  // namespace veltrix::record
