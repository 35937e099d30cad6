#include "app/sync/target_requests.hpp"

#include "app/lib/call_record.hpp"

namespace veltrix_lib::sync::target_requests {

void start_target_requests_watcher(lib::App& app) {
  lib::record_call_or_warn(app, "start_target_requests_watcher", "veltrix_lib::sync::target_requests",
                           "target-requests: failed to create watcher: ");
}

}  // namespace veltrix_lib::sync::target_requests
