/*
 * Holds the operations that need only an event and the table: the kind's name, the compact text
 * and the debug text.
 */
#include "app/ipc/dto/pr_events.hpp"

#include "app/ipc/dto/pr_event_union.hpp"

namespace veltrix_lib::ipc::dto::pr_events {

// The variant's index selects the name directly, so no field is read or encoded: an event holding
// PrClosed has index 6 and yields "pr_closed". The variant must hold an alternative, because a
// valueless one reports variant_npos, which is no position in the list.
std::string_view kind_name(const PrEvent& event) { return pr_event_spec().wire_names()[event.value.index()]; }

}  // namespace veltrix_lib::ipc::dto::pr_events

namespace veltrix::record {

using veltrix_lib::ipc::dto::pr_events::pr_event_spec;
using Event = veltrix_lib::ipc::dto::pr_events::PrEvent;

// The text goes into the caller's string through the out parameter; nothing is returned. The same
// table drives decode in pr_events_decode.cpp, so both directions share one set of kind and field
// names.
void Codec<Event>::write(const Event& v, std::string& out) { pr_event_spec().write(v, out); }
void Codec<Event>::debug(const Event& v, std::string& out) { pr_event_spec().debug(v, out); }

}  // namespace veltrix::record
