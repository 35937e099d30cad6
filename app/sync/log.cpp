#include "app/sync/log.hpp"

#include <variant>

#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/events.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/runtime.hpp"
#include "app/util.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::log {

using ipc::dto::sync_events::SyncEvent;

std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log_entries(
    const std::filesystem::path& path) {
  return saved_state::read_activity_log<SyncLogEntryDto>(path);
}

std::expected<void, std::string> append_sync_log_entry(const std::filesystem::path& path,
                                                       const SyncLogEntryDto& entry, std::size_t cap) {
  return saved_state::append_activity_entry(path, entry, cap);
}

std::expected<void, std::string> clear_sync_log_file(const std::filesystem::path& path) {
  return saved_state::clear_activity_values(path);
}

std::optional<std::string> entry_context(const SyncEvent& event) {
  const auto* migrated = std::get_if<ipc::dto::sync_events::MemoryMigrated>(&event.value);
  if (!migrated) return std::nullopt;
  constexpr std::string_view kContexts = "contexts/";
  std::string_view path = migrated->path;
  if (!path.starts_with(kContexts)) return std::nullopt;
  path.remove_prefix(kContexts.size());
  return std::string(path.substr(0, path.find('/')));
}

std::expected<void, std::string> log_and_emit(lib::App& app, const SyncEvent& event) {
  return lib::events::log_and_send(app, event, [&](const SyncEvent& logged) -> std::expected<void, std::string> {
    std::optional<std::filesystem::path> log_path;
    if (auto runtime = app.state<ManagedSyncRuntime>()) {
      if (auto held = runtime->lock()) log_path = (*held)->log_path;
    }  // released before the file is touched
    if (!log_path) {
      veltrix::platform::log_warn(kLogModule, "sync-log: SyncRuntime not managed; append skipped");
      return {};
    }
    SyncLogEntryDto entry{util::now_rfc3339(), entry_context(logged), logged};
    return saved_state::append_activity_entry(*log_path, entry, saved_state::kActivityLogCap);
  });
}

}  // namespace veltrix_lib::sync::log
