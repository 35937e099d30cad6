#pragma once
// Log events for tests of the activity logs, written as JSON text.
#include <string_view>

#include "app/saved_state/activity_log.hpp"
#include "core/json/reader.hpp"

namespace veltrix_lib::saved_state::testing {

// The event whose JSON object `json` is; `json` must be a valid object.
inline OpaqueEvent opaque(std::string_view json) { return {veltrix::json::parse(json)->as_object()}; }

}  // namespace veltrix_lib::saved_state::testing
