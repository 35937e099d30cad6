// RFC 3339 texts of UTC times.
#include "core/civil_time.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

// Checks both ends of the range to the second: 253402300799 is the last one of year 9999, and the
// next gives no text, as does the one before year 0000.
TEST(Rfc3339Utc, FormatsTheYearsZeroToNineThousandNineHundredNinetyNine) {
  struct Case {
    std::int64_t seconds;
    // Must lie between 0 and 999999999. A full 1000000000 is refused, not carried into the
    // seconds.
    std::int64_t nanoseconds;
    std::optional<std::string> text;
  };
  // Trailing zeros of the fraction are dropped: 500000000 gives .5 and 1000 gives .000001. Before
  // 1970 the fraction still counts forward, so -86401 with 250000000 is 23:59:59.25, a quarter
  // second after that second began.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {1700000000, 500000000, "2023-11-14T22:13:20.5Z"},
      {1700000000, 123456789, "2023-11-14T22:13:20.123456789Z"},
      {1700000000, 1000, "2023-11-14T22:13:20.000001Z"},
      {253402300799, 999999999, "9999-12-31T23:59:59.999999999Z"},
      {253402300800, 0, std::nullopt},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-86401, 250000000, "1969-12-30T23:59:59.25Z"},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {-62167219201, 0, std::nullopt},
      {0, 1'000'000'000, std::nullopt},
      // Every field at each of its widths, and a fraction at each of its lengths.
      {-30610224000, 0, "1000-01-01T00:00:00Z"},
      {-59011459200, 0, "0100-01-01T00:00:00Z"},
      {-61851600000, 0, "0010-01-01T00:00:00Z"},
      {-62135596800, 0, "0001-01-01T00:00:00Z"},
      {1704067199, 0, "2023-12-31T23:59:59Z"},
      {1696118400, 0, "2023-10-01T00:00:00Z"},
      {1696154706, 0, "2023-10-01T10:05:06Z"},
      {0, 1, "1970-01-01T00:00:00.000000001Z"},
      {0, 10, "1970-01-01T00:00:00.00000001Z"},
      {0, 120, "1970-01-01T00:00:00.00000012Z"},
      {0, 100000000, "1970-01-01T00:00:00.1Z"},
      {0, 999999999, "1970-01-01T00:00:00.999999999Z"},
      {0, 900000001, "1970-01-01T00:00:00.900000001Z"},
  };
  for (const auto& [seconds, nanoseconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(rfc3339_utc(seconds, nanoseconds), text);
  }
}

}  // namespace
}  // namespace veltrix
