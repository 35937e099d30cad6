/*
 * Keeps one spdlog logger in a global pointer behind a mutex: configuring builds a new logger and
 * swaps it in, shutdown clears it. Record writers copy the pointer under the lock and log after
 * releasing it, so a logger that is replaced meanwhile lives until the last such call is done with
 * it. While the pointer is null, records and flushes do nothing.
 */
#include "platform/log.hpp"
#include "platform/log_flush.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace veltrix::platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;  // guarded by g_mutex

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::error: return spdlog::level::err;
    case LogLevel::warn: return spdlog::level::warn;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::debug: return spdlog::level::debug;
    case LogLevel::trace: return spdlog::level::trace;
  }
  // Reaching this is undefined behavior, so a new LogLevel value needs its own case above.
  std::unreachable();
}

std::shared_ptr<spdlog::logger> current() {
  std::lock_guard lock(g_mutex);
  return g_logger;
}

}  // namespace

std::expected<void, std::string> configure_log(const LogSettings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(settings.folder, ec);
  if (ec) return std::unexpected(ec.message());
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (settings.folder / settings.file_name).string(), settings.max_file_bytes,
        settings.rotated_files);
    auto logger = std::make_shared<spdlog::logger>("veltrix", std::move(sink));
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e%z] [%l] %v", spdlog::pattern_time_type::local);
    logger->set_level(to_spdlog(settings.level));
    logger->flush_on(spdlog::level::trace);
    // Taken only once the logger is complete: a failure above leaves the previous logger in place,
    // and no writer sees a half-configured one.
    std::lock_guard lock(g_mutex);
    g_logger = std::move(logger);
  } catch (const spdlog::spdlog_ex& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  return {};
}

void shutdown_log() {
  std::lock_guard lock(g_mutex);
  if (g_logger) g_logger->flush();
  g_logger.reset();
}

void flush_log() {
  std::lock_guard lock(g_mutex);
  if (g_logger) g_logger->flush();
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  auto logger = current();
  if (!logger) return;
  // The message goes in as an argument, not as the format, so braces inside it are printed as they
  // stand.
  logger->log(to_spdlog(level), "[{}] {}", target, message);
}

bool log_enabled(LogLevel level) {
  auto logger = current();
  return logger && logger->should_log(to_spdlog(level));
}

}  // namespace veltrix::platform
