/*
 * Checks the texts that describe JSON values in words: describe_unexpected for a whole value,
 * quote_debug for a string and debug_float_text for a number. The quoting cases line up with two
 * character properties, printable and grapheme-extending, which are also probed directly at the
 * edges of their ranges. Values for the first test come from parse, so the wording is tied to the
 * kind the reader picks.
 */
#include "core/json/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/char_tables.hpp"
#include "core/json/float_text.hpp"
#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::json {
namespace {

using veltrix::testing::Succeeds;

TEST(JsonRenderUnexpected, EveryKindOfValue) {
  struct Case {
    std::string_view json;
    std::string_view words;
  };
  // Scalars carry their content, while arrays and objects are named only by shape. Floats are
  // written from the value, not the source text: 0.00000015 comes out as 1.5e-7, and 2.0 keeps its
  // fraction so it does not look like an integer.
  for (auto [json, words] : {Case{"null", "null"},
                             Case{"true", "boolean `true`"},
                             Case{"false", "boolean `false`"},
                             Case{"7", "integer `7`"},
                             Case{"-2", "integer `-2`"},
                             Case{"2.5", "floating point `2.5`"},
                             Case{"2.0", "floating point `2.0`"},
                             Case{"1e21", "floating point `1e+21`"},
                             Case{"0.00000015", "floating point `1.5e-7`"},
                             Case{"\"global\"", "string \"global\""},
                             Case{"[1]", "sequence"},
                             Case{"{}", "map"}}) {
    SCOPED_TRACE(json);
    auto v = parse(json);
    ASSERT_THAT(v, Succeeds());
    EXPECT_EQ(describe_unexpected(*v), words);
  }
}

TEST(JsonRenderQuote, EscapesOnlyWhatDoesNotPrint) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The null row needs an explicit length, as a string_view made from a bare literal would stop at
  // the null and be empty. The last row shows an ill-formed byte replaced by U+FFFD.
  for (auto [in, out] : {
           Case{"plain", R"("plain")"},
           Case{"a\"b\\c", R"("a\"b\\c")"},
           Case{"\n\r\t", R"("\n\r\t")"},
           Case{std::string_view("\0", 1), R"("\0")"},
           Case{"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
           Case{"it's", R"("it's")"},
           Case{"caf\xc3\xa9", "\"caf\xc3\xa9\""},                  // é prints
           Case{"e\xcc\x81", R"("e\u{301}")"},                       // combining acute
           Case{"\xe2\x80\x8b", R"("\u{200b}")"},                    // zero-width space (Cf)
           Case{"\xc2\xa0", R"("\u{a0}")"},                          // no-break space (Zs)
           Case{" ", R"(" ")"},                                      // the space prints
           Case{"\xe2\x80\xa8", R"("\u{2028}")"},                    // line separator
           Case{"\xee\x80\x80", R"("\u{e000}")"},                    // private use
           Case{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},        // emoji prints
           Case{"\xef\xb8\x8f", R"("\u{fe0f}")"},                    // variation selector extends
           Case{"\xff", "\"\xef\xbf\xbd\""},                        // ill-formed byte
       }) {
    SCOPED_TRACE(in);
    EXPECT_EQ(quote_debug(in), out);
  }
}

TEST(JsonRenderTables, PropertiesAtTheirEdges) {
  EXPECT_FALSE(is_printable(0x0));
  EXPECT_TRUE(is_printable(U' '));
  EXPECT_TRUE(is_printable(U'~'));
  EXPECT_FALSE(is_printable(0x7f));
  EXPECT_FALSE(is_printable(0xad));  // soft hyphen, Cf
  EXPECT_FALSE(is_printable(0x378));  // unassigned
  // Surrogates are not characters, and 0x110000 below is one past the last code point; both must
  // get a plain false.
  EXPECT_FALSE(is_printable(0xd800));
  EXPECT_TRUE(is_printable(0x4e00));  // inside a CJK range
  EXPECT_FALSE(is_printable(0x110000));
  EXPECT_TRUE(is_grapheme_extend(0x300));
  EXPECT_TRUE(is_grapheme_extend(0x200c));  // zero-width non-joiner
  EXPECT_FALSE(is_grapheme_extend(0x200d));  // the joiner is a format character only
  EXPECT_FALSE(is_grapheme_extend(U'a'));
}

TEST(JsonRenderFloats, DebugLayout) {
  struct Case {
    double x;
    std::string_view text;
  };
  // Plain digits run from 0.0001 up to below 1e16; outside that the exponent form has no plus
  // sign. append_f64 differs: it still writes 0.00001 in plain digits, and 1e16 as 1e+16.
  for (auto [x, text] : {Case{0.0, "0.0"}, Case{-0.0, "-0.0"}, Case{1.0, "1.0"}, Case{0.0001, "0.0001"},
                         Case{0.00001, "1e-5"}, Case{1.5e-7, "1.5e-7"}, Case{1e15, "1000000000000000.0"},
                         Case{1e16, "1e16"}, Case{-2.5e20, "-2.5e20"}, Case{12.5, "12.5"}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(debug_float_text(x), text);
  }
  // Non-finite numbers keep a name here, whereas the JSON writer turns them into null.
  EXPECT_EQ(debug_float_text(std::nan("")), "NaN");
  EXPECT_EQ(debug_float_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(debug_float_text(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace veltrix::json
