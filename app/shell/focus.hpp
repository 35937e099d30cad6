#pragma once
// What the window does when it gains the input focus: the pull-request poller wakes up
// at once, so that switching back to the application refreshes what it shows.
#include "app/lib/app.hpp"

namespace veltrix_lib::shell {

// Raises the wake-up signal of the managed pull-request runtime, holding its mutex
// only while it does. Does nothing while no runtime is managed or its mutex is
// poisoned.
void on_window_focus(lib::App& app);

}  // namespace veltrix_lib::shell
