#pragma once
// The sync poller, as far as set-up and activation need it so far: starting it once per
// process. No poller task runs yet; the call is entered in the call record
// (app/lib/call_record.hpp) and the sync engine replaces it.
namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::polling {

// Under the sync runtime's lock sets its started flag and starts the poller; does
// nothing when the flag is set already, the runtime is not managed or its lock is
// poisoned. Enters "start_sync_poller" when it starts one; a failure made for that call
// starts nothing and leaves the flag clear.
void start_sync_poller(lib::App& app);

}  // namespace veltrix_lib::sync::polling
