#include "app/sync/release.hpp"

#include "app/lib/call_record.hpp"

namespace veltrix_lib::sync::release {
namespace {

// The managed watcher state: present once the watcher was started in this process.
struct ReleaseWatcher {};

}  // namespace

void start_release_watcher(lib::App& app) {
  lib::start_watcher_once<ReleaseWatcher>(app, "start_release_watcher", "veltrix_lib::sync::release",
                                    "release: failed to create watcher: ");
}

}  // namespace veltrix_lib::sync::release
