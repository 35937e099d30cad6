/*
 * Wakes the pull-request poller through its signal, and returns quietly if the runtime, lock or
 * signal is missing.
 */
#include "app/shell/focus.hpp"

#include "app/pr/runtime.hpp"

namespace veltrix_lib::shell {

void on_window_focus(lib::App& app) {
  auto runtime = app.state<pr::ManagedPrRuntime>();
  if (!runtime) return;
  auto locked = runtime->lock();
  if (!locked) return;
  if ((*locked)->poll_notify) (*locked)->poll_notify->notify();
}

}  // namespace veltrix_lib::shell
