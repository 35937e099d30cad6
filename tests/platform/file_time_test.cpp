/*
 * Checks the conversion of seconds and nanoseconds to Unix milliseconds. Part milliseconds are
 * dropped, so 1 s and 1,999,999 ns give 1001; a time before 1970 gives 0, and one too large gives
 * the 64-bit maximum.
 */
#include "platform/file_time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrix::platform {
namespace {

TEST(SystemTimeToUnixMs, TruncatesAndClamps) {
  struct Case {
    FileTime time;
    std::uint64_t ms;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (auto [time, ms] : {Case{{0, 0}, 0}, Case{{1, 999'999}, 1000}, Case{{1, 1'999'999}, 1001},
                          Case{{1'700'000'000, 123'999'999}, 1'700'000'000'123}, Case{{-1, 999'999'999}, 0},
                          Case{{std::numeric_limits<std::int64_t>::max(), 999'999'999}, kMax}}) {
    SCOPED_TRACE(time.seconds);
    EXPECT_EQ(system_time_to_unix_ms(time), ms);
  }
}

}  // namespace
}  // namespace veltrix::platform
