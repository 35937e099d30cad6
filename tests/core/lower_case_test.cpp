// The full Unicode lower-case mapping: simple mappings, the unconditional special
// entries and Final_Sigma, with ill-formed bytes kept.
#include "core/lower_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veltrix {
namespace {

TEST(LowerCase, FullMapping) {
  struct Case {
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"", ""},
      {"Host/Team/Repo", "host/team/repo"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"ẞ", "ß"},                 // U+1E9E has a simple mapping to ß
      {"ß", "ß"},                 // already lower case; its special entry changes only upper case
      {"İ", "i\xCC\x87"},         // U+0130: "i" and U+0307, the unconditional special entry
      {"Kİ", "ki\xCC\x87"},       // in context too
      {"ǅ", "ǆ"},                 // a title-case letter
      {"Ⅻ", "ⅻ"},                 // Roman numerals are cased
      {"𐐀", "𐐨"},                // beyond the basic plane
      {"ΑΣ", "ας"},               // Final_Sigma: a cased letter before, none after
      {"Σ", "σ"},                 // alone: not final
      {"ΣΑ", "σα"},               // at the start of a word
      {"ΑΣΑ", "ασα"},             // inside a word
      {"ΑΣ Α", "ας α"},           // final before a space
      {"Α'Σ", "α'ς"},             // Case_Ignorable between the letter and the sigma
      {"ΑΣ'Α", "ασ'α"},           // a cased letter after ignorables: not final
      {"1Σ", "1σ"},               // a digit is not cased
      {"a\xFFZ", "a\xFFz"},       // ill-formed bytes stay as they are
      {"Α\xFFΣ", "α\xFFσ"},       // and are neither cased nor ignorable
  };
  for (const auto& [text, lower] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_lower_full(text), lower);
  }
}

TEST(AsciiCase, OnlyTheAsciiLettersFold) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  for (auto [a, b, equal] : {Case{"veltrix", "VELTRIX", true}, Case{"VeLtRiX", "vElTrIx", true},
                             Case{"x-Y_1", "X-y_1", true}, Case{"veltrix", "veltrix ", false},
                             Case{"veltrix", "veltri", false}, Case{"@[`{", "`{@[", false},
                             Case{"\xc3\x89", "\xc3\xa9", false}, Case{"", "", true}}) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    EXPECT_EQ(equals_ignoring_ascii_case(a, b), equal);
    EXPECT_EQ(to_lower_ascii(a) == to_lower_ascii(b), equal);
  }
}

}  // namespace
}  // namespace veltrix
