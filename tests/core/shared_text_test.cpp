/*
 * Builds a SharedText from a std::string and checks that size, conversion to std::string_view,
 * printing and comparison all give that string back, the empty one included.
 */
#include "core/shared_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace veltrix {
namespace {

TEST(SharedText, ReadsAndComparesAsItsText) {
  struct Case {
    std::string made_from;
    std::string other;
    bool equal;
  };
  for (const auto& [made_from, other, equal] :
       {Case{"abc", "abc", true}, Case{"abc", "abd", false}, Case{"", "", true}, Case{"", "a", false},
        Case{std::string("a\0b", 3), std::string("a\0b", 3), true}, Case{std::string("a\0b", 3), "a", false}}) {
    SCOPED_TRACE(other);
    const SharedText text(made_from);
    // For "a\0b", made with an explicit length of 3, a text that stopped at the NUL would report 1
    // and fail here.
    EXPECT_EQ(text.size(), made_from.size());
    EXPECT_EQ(text.empty(), made_from.empty());
    EXPECT_EQ(std::string_view(text), made_from);
    EXPECT_EQ(text.str(), made_from);
    EXPECT_EQ(text == other, equal);
    EXPECT_EQ(other == text, equal);
    EXPECT_EQ(text == std::string_view(other), equal);
    EXPECT_EQ(text == SharedText(other), equal);  // another buffer, compared by content
    std::ostringstream printed;
    printed << text;
    EXPECT_EQ(printed.str(), made_from);
  }
  EXPECT_TRUE(SharedText(std::string("abc")) == "abc");
  // "ab" is a prefix of "abc", so a comparison over the shorter length alone would call them
  // equal.
  EXPECT_FALSE(SharedText(std::string("abc")) == "ab");
}

}  // namespace
}  // namespace veltrix
