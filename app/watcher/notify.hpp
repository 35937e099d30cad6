#pragma once
// The file watcher of the mounted data folder, as far as set-up and activation need it
// so far: its handle, the slot that holds the running one, and the calls that start it
// and refresh its roots. No watcher thread runs yet: starting one enters
// "start_notify_watcher" in the application's call record (app/lib/call_record.hpp),
// refreshing enters "refresh_watch_roots"; the Linux watch layer replaces both.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}
namespace veltrix_lib::sync {
class PollWake;
}

namespace veltrix_lib::watcher::notify {

// The running watcher of one mounted data folder; dropping it stops the watcher.
class WatcherHandle {
 public:
  WatcherHandle(std::filesystem::path root, std::string token) : root_(std::move(root)), token_(std::move(token)) {}
  const std::filesystem::path& root() const { return root_; }
  // The repository-context token captured at the start, which every event carries.
  const std::string& token() const { return token_; }

 private:
  std::filesystem::path root_;
  std::string token_;
};

// The watcher slot: the handle of the mounted data folder's watcher, or none when no
// folder is mounted or its watcher could not start. Application-managed.
using WatcherSlot = veltrix::platform::Guarded<std::optional<WatcherHandle>>;

inline constexpr std::string_view kWatcherSlotPoisoned = "watcher slot lock poisoned";

// Starts the watcher of the data folder `root`, which drops the echoes recorded in
// `self_writes` and wakes the sync poller through `sync_wake`, capturing the current
// repository-context token, which the call record keeps as the call's detail. Fails
// with the text made for the call in the record.
std::expected<WatcherHandle, std::string> start_notify_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
    std::shared_ptr<sync::PollWake> sync_wake);

// Recomputes the watched roots beside the data folder (the sync targets and their
// ".claude" folders) and applies them to the watcher in the slot. Reports nothing.
void refresh_watch_roots(lib::App& app);

}  // namespace veltrix_lib::watcher::notify
