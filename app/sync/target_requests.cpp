#include "app/sync/target_requests.hpp"

#include "app/lib/call_record.hpp"

namespace veltrix_lib::sync::target_requests {
namespace {

// The managed watcher state: present once the watcher was started in this process.
struct TargetRequestsWatcher {};

}  // namespace

void start_target_requests_watcher(lib::App& app) {
  lib::start_watcher_once<TargetRequestsWatcher>(app, "start_target_requests_watcher", "veltrix_lib::sync::target_requests",
                                    "target-requests: failed to create watcher: ");
}

}  // namespace veltrix_lib::sync::target_requests
