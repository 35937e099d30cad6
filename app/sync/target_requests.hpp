#pragma once
// The watcher of the companion tool's "target-requests" folder, as far as set-up and
// activation need it so far. No watcher thread runs yet; the call is entered in the
// call record (app/lib/call_record.hpp) and the companion-request watchers replace it.
namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::target_requests {

// Starts the watcher and its thread once per process: nothing happens once it was
// started. Enters "start_target_requests_watcher"; a failure
// made for it is logged as "target-requests: failed to create watcher: <text>" (target
// `veltrix_lib::sync::target_requests`) and nothing is started.
void start_target_requests_watcher(lib::App& app);

}  // namespace veltrix_lib::sync::target_requests
