#include "app/sync/log.hpp"

namespace veltrix_lib::sync::log {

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

}  // namespace veltrix_lib::sync::log
