#pragma once
// A comparison of two large texts (a state file, a generated corpus) that names the first
// line they differ in. GoogleTest's EXPECT_EQ of two strings prints a line diff whose cost
// grows with the product of their line counts: a failure between two texts of thousands
// of lines took minutes and tens of gigabytes before it said anything.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace veltrix::testing {

inline ::testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto differ = std::ranges::mismatch(actual, expected);
  const auto offset = static_cast<std::size_t>(differ.in1 - actual.begin());
  const std::size_t newline = offset == 0 ? std::string_view::npos : actual.rfind('\n', offset - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const auto line_of = [from](std::string_view text) {
    if (from >= text.size()) return std::string("<end of text>");
    return std::string(text.substr(from, text.find('\n', from) - from).substr(0, 200));
  };
  const std::size_t line = static_cast<std::size_t>(std::count(actual.begin(), actual.begin() + from, '\n')) + 1;
  return ::testing::AssertionFailure() << "the texts (" << actual.size() << " and " << expected.size()
                                       << " bytes) differ first in line " << line << ":\n  actual:   " << line_of(actual)
                                       << "\n  expected: " << line_of(expected);
}

}  // namespace veltrix::testing
