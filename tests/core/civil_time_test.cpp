// RFC 3339 texts of UTC times.
#include "core/civil_time.hpp"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(Rfc3339Utc, FormatsTheYearsZeroToNineThousandNineHundredNinetyNine) {
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::optional<std::string> text;
  };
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
  };
  for (const auto& [seconds, nanoseconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(rfc3339_utc(seconds, nanoseconds), text);
  }
}

}  // namespace
}  // namespace veltrix
