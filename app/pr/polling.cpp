#include "app/pr/polling.hpp"

#include "app/lib/call_record.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::polling {

void start_pr_polling(lib::App& app) {
  lib::start_poller_once(app, app.state<ManagedPrRuntime>().get(), "start_pr_polling");
}

}  // namespace veltrix_lib::pr::polling
