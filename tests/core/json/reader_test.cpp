/*
 * Runs JSON texts through parse and checks both outcomes: the kind and value of what is read, and
 * the message and position of what is refused. Tables of cases cover numbers, strings and
 * structure, while separate tests switch the options for duplicate keys and the byte order mark
 * from their defaults. An error's message holds the bare reason and its text() adds line and
 * column. The last test ties the reader to the writer, whose output must parse back to an equal
 * tree.
 */
#include "core/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::json {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

// A depth of 2 gives [[]], so depth is the number of arrays open at the deepest point.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReaderNumbers, ThreeClasses) {
  struct Case {
    std::string_view text;
    Value::Kind kind;
  };
  // Integers keep their exact class up to the 64-bit limits; one step past either limit reads as
  // floating instead of failing. -0 is floating too, since an integer could not hold its sign.
  for (auto [text, kind] : {Case{"0", Value::Kind::unsigned_integer},
                            Case{"18446744073709551615", Value::Kind::unsigned_integer},
                            Case{"-1", Value::Kind::negative_integer},
                            Case{"-9223372036854775808", Value::Kind::negative_integer},
                            Case{"1.0", Value::Kind::floating}, Case{"1e3", Value::Kind::floating},
                            Case{"1E-3", Value::Kind::floating}, Case{"-0", Value::Kind::floating},
                            Case{"18446744073709551616", Value::Kind::floating},
                            Case{"-9223372036854775809", Value::Kind::floating}}) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->kind(), kind);
  }
  EXPECT_EQ(parse("4294967296")->as_u64(), 4294967296u);
  EXPECT_EQ(parse("-2")->as_i64(), -2);
  EXPECT_EQ(parse("2.5e-1")->as_f64(), 0.25);
  EXPECT_TRUE(std::signbit(parse("-0")->as_f64()));
  // Too small a number rounds to zero and is accepted, while too large a one, such as 1e400, is
  // refused.
  EXPECT_EQ(parse("1e-400")->as_f64(), 0.0);
}

TEST(JsonReaderNumbers, MalformedOrOutOfRangeIsRefused) {
  for (std::string_view text : {"01", "-", "1.", ".5", "1e", "1e+", "+1", "-a", "1e400", "-1e400",
                                "0x10", "NaN", "Infinity"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text));
  }
  EXPECT_THAT(parse("1e400"), FailsWith(::testing::Field(&ParseError::message, "number out of range")));
}

TEST(JsonReaderObjects, MembersComeInByteOrder) {
  auto v = parse(R"({"b":1,"a":2,"B":3,"é":4,"_":5})");
  ASSERT_THAT(v, Succeeds());
  std::string keys;
  for (const Member& m : v->as_object()) keys += m.key + ",";
  // Order follows the bytes, not the alphabet or the input: B is 0x42, _ is 0x5f, a is 0x61 and é
  // starts with 0xc3.
  EXPECT_EQ(keys, "B,_,a,b,\xc3\xa9,");
}

TEST(JsonReaderPolicies, DuplicateKeysLastWinsOrRefused) {
  auto last = parse(R"({"p":null,"q":1,"p":"codex"})");
  ASSERT_THAT(last, Succeeds());
  EXPECT_EQ(last->as_object().size(), 2u);
  EXPECT_EQ(last->as_object().find("p")->as_string(), "codex");

  auto refused = parse(R"({"p":null,"q":1,"p":"codex"})", {.duplicate_keys = DuplicateKeys::refuse});
  ASSERT_FALSE(refused);
  // Column 17 is the opening quote of the second p: the text before it, up to and including the
  // second comma, takes 16 characters.
  EXPECT_EQ(refused.error().text(), "duplicate field `p` at line 1 column 17");
  // Keys in different objects never clash.
  EXPECT_TRUE(parse(R"({"p":{"p":1}})", {.duplicate_keys = DuplicateKeys::refuse}));
}

TEST(JsonReaderPolicies, ByteOrderMarkRefusedOrAllowed) {
  const std::string text = "\xEF\xBB\xBF{\"a\":1}";
  auto refused = parse(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "expected value at line 1 column 1");
  auto allowed = parse(text, {.byte_order_mark = ByteOrderMark::allow});
  ASSERT_THAT(allowed, Succeeds());
  EXPECT_EQ(write_compact(*allowed), R"({"a":1})");
  // Allowing a leading mark does not allow one elsewhere.
  EXPECT_FALSE(parse("{}\xEF\xBB\xBF", {.byte_order_mark = ByteOrderMark::allow}));
}

TEST(JsonReaderPolicies, TrailingTextIsRefusedButWhitespaceIsNot) {
  EXPECT_TRUE(parse(" \t\r\n{\"a\":[1, 2]}\n "));
  auto trailing = parse("{} x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 4");
  EXPECT_FALSE(parse("{}{}"));
  EXPECT_FALSE(parse("1 2"));
}

TEST(JsonReaderPolicies, NestingStopsAfter128Levels) {
  EXPECT_TRUE(parse(nested(128)));
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // The scalar inside 128 objects adds no level; the array around them in the next check makes
  // 129.
  EXPECT_TRUE(parse(objects + "1" + std::string(128, '}')));
  EXPECT_FALSE(parse("[" + objects + "1" + std::string(128, '}') + "]"));
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')));
}

TEST(JsonReaderStrings, EscapesAndUtf8) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u001F", "\ud83d\ude00", "é"])");
  ASSERT_TRUE(v) << v.error().text();
  const Array& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(a[1].as_string(), "\xc3\xa9\x1f");
  // The pair joins into one code point: 0x10000 + (0x3d << 10) + 0x200 is U+1F600, four bytes in
  // UTF-8.
  EXPECT_EQ(a[2].as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(a[3].as_string(), "\xc3\xa9");
}

TEST(JsonReaderStrings, MalformedStringsAreRefused) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Bytes ed a0 80 would encode the surrogate U+D800 and c3 lacks its second byte, so both are
  // refused as ill-formed UTF-8. An escaped leading surrogate must be followed by an escaped
  // trailing one.
  for (const auto& [text, message] : {
           Case{"\"abc", "EOF while parsing a string"},
           Case{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string"},
           Case{"\"\\x\"", "invalid escape"},
           Case{"\"\\u12g4\"", "invalid escape"},
           Case{"\"\\ud800\"", "unexpected end of hex escape"},
           Case{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape"},
           Case{"\"\\udc00\"", "lone trailing surrogate in hex escape"},
           Case{"\"\xff\"", "invalid unicode code point"},
           Case{"\"\xed\xa0\x80\"", "invalid unicode code point"},
           Case{"\"\xc3\"", "invalid unicode code point"},
       }) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, message);
  }
}

TEST(JsonReaderSyntax, MalformedStructureIsRefusedWithAPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // An error at the end of input takes the column of the last character, hence 0 for empty text
  // and 6 for {"a":1 without its brace; the other rows point at the character that does not fit.
  for (auto [text, error] : {
           Case{"", "EOF while parsing a value at line 1 column 0"},
           Case{"[1,]", "trailing comma at line 1 column 4"},
           Case{"{\"a\":1,}", "trailing comma at line 1 column 8"},
           Case{"[1 2]", "expected `,` or `]` at line 1 column 4"},
           Case{"{\"a\" 1}", "expected `:` at line 1 column 6"},
           Case{"{1:2}", "key must be a string at line 1 column 2"},
           Case{"[\n  tru]", "expected ident at line 2 column 6"},
           Case{"[", "EOF while parsing a list at line 1 column 1"},
           Case{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
       }) {
    SCOPED_TRACE(text);
    auto v = parse(text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), error);
  }
}

TEST(JsonReaderRoundTrip, WriterOutputReadsBackEqual) {
  const std::string text =
      R"({"a":[1,-2,0.5,1e+16,1.5e-7,-0.0,"x\u0001\"",true,false,null],"b":{"c":{}},"d":[]})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().text();
  // Byte equality holds only because the text already has sorted keys and the writer's own number
  // forms, such as 1e+16.
  EXPECT_EQ(write_compact(*v), text);
  auto again = parse(write_pretty(*v));
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(*again, *v);
}

}  // namespace
}  // namespace veltrix::json
