#include "app/sync/target_requests.hpp"

#include "app/lib/call_record.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::target_requests {

void start_target_requests_watcher(lib::App& app) {
  if (auto entered = lib::record_call(app, "start_target_requests_watcher"); !entered) {
    veltrix::platform::log_warn("veltrix_lib::sync::target_requests", "target-requests: failed to create watcher: {}",
                                entered.error());
  }
}

}  // namespace veltrix_lib::sync::target_requests
