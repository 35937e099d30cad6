#include "platform/log.hpp"

#include <cctype>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

// True when `text` starts with `shape`, where 'd' stands for any digit and '+' for
// either sign; every other character must be itself.
bool starts_with_shape(std::string_view text, std::string_view shape) {
  if (text.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    const bool ok = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                    : shape[i] == '+' ? c == '+' || c == '-'
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

TEST(LogFacility, WritesNothingUntilConfigured) {
  testing::TempDir dir;
  log_info("veltrix_lib", "before");
  ASSERT_TRUE(configure_log({.folder = dir / "logs"}));
  log_info("veltrix_lib::profile_instance", "claimed {}", 7);
  log_record(LogLevel::debug, "veltrix_lib", "dropped at information level");
  log_error("veltrix_lib", "Veltrix could not start: {}", "boom");
  shutdown_log();
  log_info("veltrix_lib", "after");

  const std::string text = testing::read_file(dir / "logs" / "veltrix.log");
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("[info] [veltrix_lib::profile_instance] claimed 7\n"), std::string::npos);
  EXPECT_NE(text.find("[error] [veltrix_lib] Veltrix could not start: boom\n"), std::string::npos);
  // Local time to the millisecond with its offset, before the level.
  EXPECT_TRUE(starts_with_shape(text, "[dddd-dd-ddTdd:dd:dd.ddd+dd:dd] [info] ")) << text;
}

TEST(LogFacility, RotatesAtTheSizeLimitKeepingFourFiles) {
  testing::TempDir dir;
  ASSERT_TRUE(configure_log({.folder = dir.path(), .max_file_bytes = 4096}));
  const std::string line(200, 'x');
  for (int i = 0; i < 400; ++i) log_info("veltrix_lib", "{}", line);
  shutdown_log();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_LE(entry.file_size(), 4096u) << entry.path();
  }
  EXPECT_EQ(files, 5);  // the current file and four rotated ones
}

}  // namespace
}  // namespace veltrix::platform
