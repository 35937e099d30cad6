#pragma once
// How the app's typed failures print in a test's failure message.
#include <ostream>

#include "app/pr/client/error.hpp"
#include "app/saved_state/store.hpp"

namespace veltrix_lib::saved_state {

inline void PrintTo(SavedStateFailure failure, std::ostream* out) { *out << '"' << failure_message(failure) << '"'; }

}  // namespace veltrix_lib::saved_state

namespace veltrix_lib::pr::client {

inline void PrintTo(const GhError& error, std::ostream* out) { *out << '"' << display_text(error) << '"'; }

}  // namespace veltrix_lib::pr::client
