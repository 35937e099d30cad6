#include "core/record/enum_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace veltrix::record {
namespace {

enum class Rule : std::uint8_t { FirstRule, SecondRule, Gap = 5, Last = 255 };

struct Holder {
  enum class Nested { Only };
};

enum class Signed : std::int8_t { Minus = -1, Zero = 0 };

TEST(EnumName, DeclaredNamesFromTheEnumeration) {
  struct Case {
    Rule value;
    std::string_view name;
  };
  for (auto [value, name] : {Case{Rule::FirstRule, "FirstRule"}, Case{Rule::SecondRule, "SecondRule"},
                             Case{Rule::Gap, "Gap"}, Case{Rule::Last, "Last"},
                             Case{static_cast<Rule>(2), ""}, Case{static_cast<Rule>(254), ""}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(enum_name(value), name);
  }
  EXPECT_EQ(enum_name(Holder::Nested::Only), "Only");
  EXPECT_EQ(enum_name(Signed::Zero), "Zero");
  EXPECT_EQ(enum_name(Signed::Minus), "");  // outside the covered range
  static_assert(enum_name(Rule::Gap) == "Gap");
}

}  // namespace
}  // namespace veltrix::record
