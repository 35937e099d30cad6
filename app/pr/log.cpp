#include "app/pr/log.hpp"

namespace veltrix_lib::pr::log {

std::expected<std::vector<PrLogEntryDto>, std::string> read_pr_log_entries(const std::filesystem::path& path) {
  return saved_state::read_activity_log<PrLogEntryDto>(path);
}

std::expected<void, std::string> append_pr_log_entry(const std::filesystem::path& path,
                                                     const PrLogEntryDto& entry, std::size_t cap) {
  return saved_state::append_activity_entry(path, entry, cap);
}

std::expected<void, std::string> clear_pr_log_file(const std::filesystem::path& path) {
  return saved_state::clear_activity_values(path);
}

}  // namespace veltrix_lib::pr::log
