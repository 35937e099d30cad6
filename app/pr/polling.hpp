#pragma once
// The pull-request poller, as far as set-up needs it so far: starting it once per
// process. No poller task runs yet; the call is entered in the call record
// (app/lib/call_record.hpp) and the pull-request poller replaces it.
namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::pr::polling {

// Under the pull-request runtime's lock sets its started flag by compare-and-swap and
// starts the poller; does nothing when the flag is set already, the runtime is not
// managed or its lock is poisoned. Enters "start_pr_polling" when it starts one; a failure made for that call
// starts nothing and leaves the flag clear.
void start_pr_polling(lib::App& app);

}  // namespace veltrix_lib::pr::polling
