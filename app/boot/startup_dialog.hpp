#pragma once
// The refusal box of a start that cannot go on. It lives with the start because its
// answer starts the diagnosis.
#include <string_view>

namespace veltrix_lib::profile_instance {

// Shows the refusal box for `text` (GTK warning dialog, caption "Veltrix", Yes and No)
// and waits for the answer; without a display the box's text and a line feed go to the
// standard error stream and the answer is no. Yes starts the running executable again
// with "--triage", detached; a failure to start it is logged at error level.
void show_startup_message(std::string_view text);

}  // namespace veltrix_lib::profile_instance
