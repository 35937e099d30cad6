#include "app/watcher/notify.hpp"

#include "app/lib/call_record.hpp"
#include "app/repository_context.hpp"

namespace veltrix_lib::watcher::notify {

std::expected<WatcherHandle, std::string> start_notify_watcher(
    lib::App& app, const std::filesystem::path& root, std::shared_ptr<fs::self_writes::RecentSelfWrites>,
    std::shared_ptr<sync::PollWake>) {
  std::string token = repository_context::current_token(app);
  if (auto entered = lib::record_call(app, "start_notify_watcher", token); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  return WatcherHandle(root, std::move(token));
}

void refresh_watch_roots(lib::App& app) { (void)lib::record_call(app, "refresh_watch_roots"); }

}  // namespace veltrix_lib::watcher::notify
