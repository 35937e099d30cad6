#pragma once
// How the app's typed failures print in a test's failure message.
#include <ostream>

#include "app/saved_state/store.hpp"

namespace veltrix_lib::saved_state {

inline void PrintTo(SavedStateFailure failure, std::ostream* out) { *out << '"' << failure_message(failure) << '"'; }

}  // namespace veltrix_lib::saved_state
