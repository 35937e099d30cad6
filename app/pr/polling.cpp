#include "app/pr/polling.hpp"

#include "app/lib/call_record.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::polling {

void start_pr_polling(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  if (!(*held)->poller_started.set_once()) return;
  if (!lib::record_call(app, "start_pr_polling")) (*held)->poller_started.clear();
}

}  // namespace veltrix_lib::pr::polling
