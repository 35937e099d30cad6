#include "app/sync/polling.hpp"

#include "app/lib/call_record.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::polling {

void start_sync_poller(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held || (*held)->poller_started) return;
  if (lib::record_call(app, "start_sync_poller")) (*held)->poller_started = true;
}

}  // namespace veltrix_lib::sync::polling
