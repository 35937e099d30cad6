#include "platform/unicode.hpp"

#include <string>

#include <gtest/gtest.h>

namespace veltrix::platform {
namespace {

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                // é
      {"\xE2\x82\xAC", true},            // €
      {"\xF0\x9F\x98\x80", true},        // 😀
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {std::string("a\0b", 3), true},
      {"\xC0\xAF", false},               // overlong '/'
      {"\xC1\xBF", false},               // overlong
      {"\xE0\x80\xAF", false},           // overlong
      {"\xF0\x80\x80\xAF", false},       // overlong
      {"\xED\xA0\x80", false},           // surrogate U+D800
      {"\xED\xBF\xBF", false},           // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},                   // lone continuation
      {"\xC3", false},                   // truncated
      {"\xE2\x82", false},
      {"abc\xF0\x9F\x98", false},
      // Long ASCII runs are checked a word at a time: a fault on either side of a word edge.
      {"0123456789abcdef\xFF", false},
      {"01234567\x80" "89abcdefghijklmn", false},
      {"0123456\xC3\xA9" "89abcdefghijklmn", true},
      {"01234567" "89abcde\xE2\x82" "pqrstuvw", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(is_valid_utf8(text), valid);
  }
}

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ok", "ok"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                      // one truncated sequence, one replacement
      {"\xE2\x82" "A", fffd + "A"},
      {"\xED\xA0\x80", fffd + fffd + fffd},    // surrogates: each byte on its own
      {"\xC0\xAF", fffd + fffd},
      {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80" + fffd},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(decode_lossy(in), out);
    EXPECT_TRUE(is_valid_utf8(decode_lossy(in)));
  }
}

TEST(WhiteSpace, TrimsEveryUnicodeSpaceAndNothingElse) {
  struct Case {
    std::string in;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0x\xC2\xA0", "x"},                 // no-break space
      {"\xE2\x80\x83x\xE3\x80\x80", "x"},         // em space, ideographic space
      {"\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x"}, // NEL, line and paragraph separators
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},         // nor is the byte-order mark
      {" \xFF ", "\xFF"},                          // ill-formed bytes are kept
      {"\xA0 ", "\xA0"},                           // a lone continuation byte is not NBSP
  };
  for (const auto& [in, trimmed] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(trim_white_space(in), trimmed);
  }
  EXPECT_EQ(trim_white_space_start("  a  "), "a  ");
  EXPECT_EQ(trim_white_space_end("  a  "), "  a");
  EXPECT_TRUE(is_blank(" \n\xE3\x80\x80"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("abc"), 3u);
  EXPECT_EQ(count_scalars("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(count_scalars("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(count_scalars("a\xFF" "b"), 3u);
}

TEST(Utf8, AppendRoundTrips) {
  for (char32_t scalar : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, scalar);
    std::size_t pos = 0;
    EXPECT_EQ(next_scalar(text, pos), scalar);
    EXPECT_EQ(pos, text.size());
  }
}

}  // namespace
}  // namespace veltrix::platform
