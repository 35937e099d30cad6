#pragma once
// The one log facility: records with a level and a target (the writer's module path,
// such as "veltrix_lib::profile_instance") go to rotating files in one folder.
// Nothing is written before `configure_log` succeeds, and never to the standard streams.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace veltrix::platform {

enum class LogLevel { error, warn, info, debug, trace };

struct LogSettings {
  std::filesystem::path folder;
  std::string file_name = "veltrix.log";
  std::size_t max_file_bytes = 5242880;
  std::size_t rotated_files = 4;
  LogLevel level = LogLevel::info;
};

// Creates the folder and starts writing there, local time stamps, the given level and
// above. Thread-safe; a second call replaces the first. Fails with the system's text.
std::expected<void, std::string> configure_log(const LogSettings& settings);

// Flushes and stops the facility; later records are dropped.
void shutdown_log();

// Writes one record; a no-op while the facility is not configured. Thread-safe.
void log_record(LogLevel level, std::string_view target, std::string_view message);

// Whether a record of `level` would be written now, for callers whose message costs
// to build.
bool log_enabled(LogLevel level);

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_record(LogLevel::info, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace veltrix::platform
