#include "app/sync/release.hpp"

#include "app/lib/call_record.hpp"

namespace veltrix_lib::sync::release {

void start_release_watcher(lib::App& app) {
  lib::record_call_or_warn(app, "start_release_watcher", "veltrix_lib::sync::release",
                           "release: failed to create watcher: ");
}

}  // namespace veltrix_lib::sync::release
