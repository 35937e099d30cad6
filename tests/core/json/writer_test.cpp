/*
 * Checks the text that JSON values are written as, from single strings and numbers up to whole
 * documents. The append_ functions add to a caller's string; write_compact and write_pretty build
 * a new one, and reindent_pretty turns compact text into the pretty layout, which lets the tests
 * compare two routes to the same result. Objects built as values come out sorted by key bytes,
 * while ObjectWriter and reindent_pretty keep the order they are given. PrettyObjectWriter emits a
 * document member by member and must match write_pretty exactly.
 */
#include "core/json/writer.hpp"
#include "core/json/reindent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/json/value.hpp"

namespace veltrix::json {
namespace {

std::string string_text(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

std::string float_text(double x) {
  std::string out;
  append_f64(out, x);
  return out;
}

TEST(JsonWriterStrings, EveryControlCharacterIsEscaped) {
  // Indexed by the character's code: 8, 9, 10, 12 and 13 have short escapes, the rest take four
  // hex digits in lower case.
  const char* expected[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(string_text(std::string(1, static_cast<char>(c))), std::string("\"") + expected[c] + "\"");
  }
}

TEST(JsonWriterStrings, OnlyQuoteBackslashAndControlsAreEscaped) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (auto [in, out] : {Case{"plain", "\"plain\""}, Case{"a\"b", "\"a\\\"b\""},
                         Case{"a\\b", "\"a\\\\b\""}, Case{"a/b", "\"a/b\""},
                         Case{"\x7f", "\"\x7f\""}, Case{"\xc3\xa9", "\"\xc3\xa9\""},
                         Case{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
                         Case{"q\"\\\n\x01", "\"q\\\"\\\\\\n\\u0001\""}, Case{"", "\"\""}}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(string_text(in), out);
  }
}

// The writer checks eight bytes at a time: each byte value at each place in a run,
// beside plain ASCII and beside bytes of 0x80 and above, against one byte at a time.
TEST(JsonWriterStrings, EveryByteAtEveryPlaceOfARun) {
  // Plain reference for the block-wise writer. Its control escapes come from string_text on a
  // single character, so a mistake in those shows up in the table test above and not here.
  auto one_at_a_time = [](std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        // substr drops the opening quote and pop_back the closing one, leaving the bare escape.
        out += string_text(std::string(1, static_cast<char>(c))).substr(1, std::string::npos);
        out.pop_back();
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  for (char filler : {'a', '\xa0', '\xff'}) {
    // Lengths sit around the eight-byte step: less than one block, exactly one, one with a byte
    // left over, two with a byte left over, and three full ones.
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u, 24u}) {
      for (std::size_t at = 0; at < length; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string text(length, filler);
          text[at] = static_cast<char>(byte);
          // Adds a second character to escape in a later block, for a third of the byte values.
          // With length 17 and at 0 the quote lands at 9; runs of nine or fewer never get one.
          if (byte % 3 == 0 && at + 9 < length) text[at + 9] = '"';
          ASSERT_EQ(string_text(text), one_at_a_time(text)) << "length " << length << " at " << at << " byte " << byte;
        }
      }
    }
  }
}

TEST(JsonWriterFloats, ShortestDigitsInEitherLayout) {
  struct Case {
    double x;
    std::string_view text;
  };
  // Plain digits are used from 0.00001 up to below 1e16, with a fraction even for whole numbers,
  // so 12.0 does not read back as an integer. Outside that range the exponent form takes over,
  // with a plus sign for large numbers: 1e+16, but 1e-6.
  for (auto [x, text] : {Case{0.0, "0.0"},
                         Case{-0.0, "-0.0"},
                         Case{12.0, "12.0"},
                         Case{12.5, "12.5"},
                         Case{1.0, "1.0"},
                         Case{100.0, "100.0"},
                         Case{0.25, "0.25"},
                         Case{0.5, "0.5"},
                         Case{0.1, "0.1"},
                         Case{0.00001, "0.00001"},
                         Case{0.000012, "0.000012"},
                         Case{0.000001, "1e-6"},
                         Case{0.0000015, "1.5e-6"},
                         Case{1.5e-7, "1.5e-7"},
                         Case{9999999999999998.0, "9999999999999998.0"},
                         Case{1e15, "1000000000000000.0"},
                         Case{1e16, "1e+16"},
                         Case{1.5e16, "1.5e+16"},
                         Case{1e21, "1e+21"},
                         Case{-2.5, "-2.5"},
                         Case{-1e-7, "-1e-7"},
                         Case{1.7976931348623157e308, "1.7976931348623157e+308"},
                         Case{5e-324, "5e-324"},
                         Case{123456.789, "123456.789"}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(float_text(x), text);
  }
}

// JSON has no notation for NaN or infinity, so null keeps the document readable; the number itself
// is lost on reading back.
TEST(JsonWriterFloats, NonFiniteIsNull) {
  EXPECT_EQ(float_text(std::nan("")), "null");
  EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriterIntegers, DecimalWithoutSignOrLeadingZeros) {
  std::string out;
  append_u64(out, 0);
  out += ' ';
  append_u64(out, 4294967295u);
  out += ' ';
  append_u64(out, std::numeric_limits<std::uint64_t>::max());
  out += ' ';
  // The smallest value has no positive counterpart in 64 signed bits, so negating it before
  // printing would overflow.
  append_i64(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "0 4294967295 18446744073709551615 -9223372036854775808");
}

// Members are inserted in an order that differs from the sorted one at both levels, so the
// expected texts also prove the sorting. Empty and filled containers are both present.
Value sample() {
  Object inner;
  inner.insert_or_assign("b", Value::from_u64(1));
  inner.insert_or_assign("a", Array{Value(true), Value(nullptr), Value::from_f64(0.5)});
  Object top;
  top.insert_or_assign("b", Value("x"));
  top.insert_or_assign("a", Value(std::move(inner)));
  top.insert_or_assign("B", Value(Array{}));
  top.insert_or_assign("_v", Value(Object{}));
  return Value(std::move(top));
}

TEST(JsonWriterForms, ValueObjectsWriteKeysInByteOrder) {
  EXPECT_EQ(write_compact(sample()), R"({"B":[],"_v":{},"a":{"a":[true,null,0.5],"b":1},"b":"x"})");
}

TEST(JsonWriterForms, PrettyUsesTwoSpacesAndNoFinalLineBreak) {
  EXPECT_EQ(write_pretty(sample()),
            "{\n"
            "  \"B\": [],\n"
            "  \"_v\": {},\n"
            "  \"a\": {\n"
            "    \"a\": [\n"
            "      true,\n"
            "      null,\n"
            "      0.5\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  },\n"
            "  \"b\": \"x\"\n"
            "}");
  EXPECT_EQ(write_pretty(Value(Object{})), "{}");
  EXPECT_EQ(write_pretty(Value::from_f64(1e-6)), "1e-6");
  // An object is written as its value would be, without the copy.
  EXPECT_EQ(write_pretty(sample().as_object()), write_pretty(sample()));
  EXPECT_EQ(write_pretty(Object{}), "{}");
}

// A saved file's text is built in one buffer of its own length: grown by doubling, the
// old buffer and the new would both be held at its largest.
TEST(JsonWriterForms, PrettyTextIsBuiltInOneBufferOfItsLength) {
  // Builds an object with n records and an empty list. Each record repeats the leaf, so a length
  // miscounted by one byte for that kind of value adds up to n bytes.
  const auto records = [](std::size_t n, const Value& leaf) {
    Array list;
    for (std::size_t i = 0; i < n; ++i) {
      Object record;
      record.insert_or_assign("hash", Value(std::string(64, 'a' + static_cast<char>(i % 26))));
      // For 300 records this runs from 0 to 292123, one to six digits, so the length has to be
      // worked out per number.
      record.insert_or_assign("n", Value::from_u64(i * 977));
      record.insert_or_assign("leaf", leaf);
      record.insert_or_assign("empty", Value(Object{}));
      list.push_back(Value(std::move(record)));
    }
    Object top;
    top.insert_or_assign("records", Value(std::move(list)));
    top.insert_or_assign("none", Value(Array{}));
    return Value(std::move(top));
  };
  const struct {
    const char* what;
    Value leaf;
  } cases[] = {
      {"a text", Value("src/a b/c.md")},
      {"the smallest integer", Value::from_i64(std::numeric_limits<std::int64_t>::min())},
      {"a negative integer", Value::from_i64(-10)},
      {"the largest integer", Value::from_u64(std::numeric_limits<std::uint64_t>::max())},
      {"a float", Value::from_f64(1.5e-7)},
      {"true", Value(true)},
      {"false", Value(false)},
      {"null", Value(nullptr)},
      {"a nested list", Value(Array{Value::from_u64(0), Value(Array{Value(Object{})}), Value("x")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Value value = records(300, c.leaf);
    const std::string text = write_pretty(value);
    // Equality holds only if the reservation matched the final length: too small and the string
    // would have grown past it, too large and capacity would be left over.
    EXPECT_EQ(text.capacity(), text.size());
    EXPECT_EQ(write_pretty(value.as_object()).capacity(), text.size());
    EXPECT_EQ(text, reindent_pretty(write_compact(value)));
  }
  // Escapes lengthen the text past its reservation; it still comes out whole.
  const Value escaped = records(300, Value("tab\there \"quoted\"\n\x01"));
  EXPECT_EQ(write_pretty(escaped), reindent_pretty(write_compact(escaped)));
}

// A document written a member at a time, its buffer taken away between members, is the
// text of the whole value.
TEST(JsonWriterForms, AnObjectWrittenInPiecesIsTheWholeValuesText) {
  for (const Value& whole : {sample(), Value(Object{})}) {
    SCOPED_TRACE(write_compact(whole));
    std::string pieces;
    std::string out;
    PrettyObjectWriter object(out, 0);
    for (const Member& m : whole.as_object()) {
      // key writes the separator and name and returns the buffer, which then takes the value one
      // level deeper than the object.
      append_pretty(object.key(m.key), m.value, object.depth() + 1);
      // Leaves out empty, so the writer cannot learn from the buffer whether a comma is due before
      // the next member.
      pieces += std::exchange(out, {});
    }
    object.close();
    EXPECT_EQ(pieces + out, write_pretty(whole));
  }
  // A value placed levels in: each of its lines after the first takes two spaces a level.
  std::string placed;
  append_pretty(placed, sample(), 3);
  std::string expected;
  // Level 3 means six spaces after each line break; the first line gets none because the caller
  // has already placed it.
  for (const char c : write_pretty(sample())) expected += c == '\n' ? std::string("\n      ") : std::string(1, c);
  EXPECT_EQ(placed, expected);
}

TEST(JsonWriterForms, ReindentedCompactTextKeepsItsOrder) {
  // Sorted members come out as write_pretty writes them; strings pass untouched.
  EXPECT_EQ(reindent_pretty(write_compact(sample())), write_pretty(sample()));
  // z stays before a, as the text is not turned into a sorted object. The comma, braces and
  // escaped quotes inside the string must not count as structure.
  EXPECT_EQ(reindent_pretty(R"({"z":"a,{\"b\":[1]}","a":[],"m":{}})"),
            "{\n  \"z\": \"a,{\\\"b\\\":[1]}\",\n  \"a\": [],\n  \"m\": {}\n}");
  EXPECT_EQ(reindent_pretty("7"), "7");
}

TEST(JsonWriterForms, SavedStoreObjectIsFourLines) {
  Object store;
  // entries goes in first but comes out second: _ is 0x5f and e is 0x65.
  store.insert_or_assign("entries", Value(Array{}));
  store.insert_or_assign("_veltrix_store_version", Value::from_u64(1));
  EXPECT_EQ(write_pretty(Value(std::move(store))),
            "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": []\n}");
}

TEST(JsonWriterForms, ObjectWriterKeepsDeclarationOrder) {
  std::string out;
  ObjectWriter object(out);
  // Each value must be appended to the string that key returns before the next key is asked for. b
  // stays ahead of a, unlike in an Object.
  append_string(object.key("b"), "1");
  append_string(object.key("a"), "2");
  append_f64(object.key("n"), std::nan(""));
  object.close();
  EXPECT_EQ(out, R"({"b":"1","a":"2","n":null})");
}

}  // namespace
}  // namespace veltrix::json
