#include "app/sync/release.hpp"

#include "app/lib/call_record.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::release {

void start_release_watcher(lib::App& app) {
  if (auto entered = lib::record_call(app, "start_release_watcher"); !entered) {
    veltrix::platform::log_warn("veltrix_lib::sync::release", "release: failed to create watcher: {}",
                                entered.error());
  }
}

}  // namespace veltrix_lib::sync::release
