#include "app/sync/polling.hpp"

#include "app/lib/call_record.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::polling {

void start_sync_poller(lib::App& app) {
  lib::start_poller_once(app, app.state<ManagedSyncRuntime>().get(), "start_sync_poller");
}

}  // namespace veltrix_lib::sync::polling
