/*
 * Checks the RFC 3339 text of instants in UTC, with whole seconds, fractions and times before
 * 1970.
 */
#include "app/lib/util.hpp"

#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

namespace veltrix_lib::util {
namespace {

TEST(Rfc3339Text, AFractionOnlyWhenTheSecondIsNotWhole) {
  using namespace std::chrono;
  const sys_seconds second = sys_days(2024y / May / 1) + hours(8) + minutes(30);
  struct Case {
    // The cases with nanoseconds compile only where system_clock is that fine, because a
    // conversion to a coarser clock is not implicit.
    system_clock::time_point instant;
    std::string_view text;
  };
  // Zeros at the end of a fraction are dropped: 120 ms gives .12, while 100 ns keeps its leading
  // zeros as .0000001. The last case is one second before the epoch, a negative count that must
  // still come out as a whole second.
  for (auto [instant, text] : {
           Case{second, "2024-05-01T08:30:00Z"},
           Case{second + milliseconds(120), "2024-05-01T08:30:00.12Z"},
           Case{second + milliseconds(250), "2024-05-01T08:30:00.25Z"},
           Case{second + nanoseconds(100), "2024-05-01T08:30:00.0000001Z"},
           Case{second + nanoseconds(999999999), "2024-05-01T08:30:00.999999999Z"},
           Case{system_clock::time_point(), "1970-01-01T00:00:00Z"},
           Case{sys_days(1969y / December / 31) + hours(23) + minutes(59) + seconds(59), "1969-12-31T23:59:59Z"},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rfc3339_text(instant), text);
  }
}

}  // namespace
}  // namespace veltrix_lib::util
