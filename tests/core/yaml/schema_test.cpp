/*
 * Checks how scalars get their type and which documents parse_value refuses. resolve_plain is
 * tested alone on bare texts, then tags and quoting are added through parse_value. Other tests
 * call text_of, bool_of and check_unique_keys on the node tree from parse_document, which
 * tolerates custom tags that parse_value rejects.
 */
#include "core/yaml/schema.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/yaml/convert.hpp"
#include "core/yaml/parser.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::yaml {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

TEST(YamlSchema, PlainScalarsResolveByTheCoreSchema) {
  struct Case {
    std::string_view text;
    Value expected;
  };
  // A leading zero makes an integer into text, so 007 survives unchanged, yet 01.5 is still a
  // float. The form 0o17 is octal, 8 + 7 = 15, and 0o18 stays text because 8 is no octal digit.
  // Integers reach up to the largest unsigned 64-bit value, and one more becomes a double. The
  // smallest signed value is written as a subtraction since C++ has no negative literals.
  const Case cases[] = {
      {"", Null{}},          {"~", Null{}},        {"null", Null{}},      {"Null", Null{}},
      {"NULL", Null{}},      {"nULL", "nULL"},     {"true", true},        {"True", true},
      {"TRUE", true},        {"false", false},     {"False", false},      {"FALSE", false},
      {"yes", "yes"},        {"on", "on"},         {"tRue", "tRue"},      {"0", 0},
      {"-0", 0},             {"42", 42},           {"+42", 42},           {"-17", -17},
      {"007", "007"},        {"-007", "-007"},     {"00", "00"},          {"0o17", 15},
      {"0o18", "0o18"},      {"0x1F", 31},         {"0x", "0x"},          {"0b101", "0b101"},
      {"1_000", "1_000"},    {"1.5", 1.5},         {"-1.5", -1.5},        {".5", 0.5},
      {"5.", 5.0},           {"1e3", 1000.0},      {"1E-2", 0.01},        {"01.5", 1.5},
      {"1.2.3", "1.2.3"},    {"e3", "e3"},         {"9223372036854775807", std::int64_t{9223372036854775807}},
      {"18446744073709551615", std::uint64_t{18446744073709551615u}},
      {"-9223372036854775808", std::int64_t(-9223372036854775807 - 1)},
      {"18446744073709551616", 18446744073709551616.0},
      {".inf", std::numeric_limits<double>::infinity()},
      {"-.Inf", -std::numeric_limits<double>::infinity()},
      {"+.INF", std::numeric_limits<double>::infinity()},
      {"inf", "inf"},        {"a b", "a b"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(resolve_plain(text), expected);
  }
  // NaN equals nothing, so it cannot sit in the table above. The type is checked first, which
  // rules out the text ".nan".
  for (std::string_view nan : {".nan", ".NaN", ".NAN"}) {
    Value value = resolve_plain(nan);
    const auto* d = std::get_if<double>(&value.data());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(std::isnan(*d));
  }
}

TEST(YamlSchema, TagsAndStylesDecideScalars) {
  // A tag outranks the quotes, so !!int "5" is a number, and the bare ! forces text, so 12 stays
  // "12". Without a tag, quoted and block scalars are text whatever they contain.
  auto value = parse_value(
      "a: '5'\n"
      "b: !!str 5\n"
      "c: !!int \"5\"\n"
      "d: !!float 1\n"
      "e: !!null ''\n"
      "f: !!bool True\n"
      "g: ! 12\n"
      "h: |\n  5\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  const Mapping& map = *value->as_mapping();
  EXPECT_EQ(*map.find("a"), Value("5"));
  EXPECT_EQ(*map.find("b"), Value("5"));
  EXPECT_EQ(*map.find("c"), Value(5));
  EXPECT_EQ(*map.find("d"), Value(1.0));
  EXPECT_EQ(*map.find("e"), Value(Null{}));
  EXPECT_EQ(*map.find("f"), Value(true));
  EXPECT_EQ(*map.find("g"), Value("12"));
  EXPECT_EQ(*map.find("h"), Value("5\n"));
  EXPECT_THAT(parse_value("a: !!int x\n"), FailsWith("invalid value for !!int: \"x\""));
}

TEST(YamlSchema, TextAndBooleanLookThroughCustomTags) {
  auto root = parse_document("[a, '5', 5, !x b, !x 5, true, 'true', !y false, ~, [a]]");
  ASSERT_THAT(root, Succeeds());
  // Refers into the node held by root, which therefore has to stay alive through the loop.
  const auto& items = (*root)->items;
  std::vector<std::optional<std::string_view>> texts;
  std::vector<std::optional<bool>> bools;
  for (const auto& item : items) {
    texts.push_back(text_of(*item));
    bools.push_back(bool_of(*item));
  }
  using T = std::optional<std::string_view>;
  // A custom tag is ignored but the scalar is still resolved: !x b is text, while !x 5 is a number
  // and gives none.
  EXPECT_EQ(texts, (std::vector<T>{"a", "5", {}, "b", {}, {}, "true", {}, {}, {}}));
  using B = std::optional<bool>;
  // Quoting makes 'true' a text, so it appears in the list above and is empty here.
  EXPECT_EQ(bools, (std::vector<B>{{}, {}, {}, {}, {}, true, {}, false, {}, {}}));
}

TEST(YamlValue, WholeDocumentRefusesDuplicatesAndCustomTags) {
  EXPECT_THAT(parse_value("a: 1\nb: 2\na: 3\n"), FailsWith("duplicate entry with key \"a\""));
  EXPECT_THAT(parse_value("x:\n  - k: 1\n    k: 2\n"), FailsWith("duplicate entry with key \"k\""));
  // Keys are compared after resolution, and 0x1 is the integer 1. In the same way, the two
  // differently quoted keys on the next line are one text.
  EXPECT_THAT(parse_value("1: a\n0x1: b\n"), FailsWith("duplicate entry with key 1"));
  EXPECT_THAT(parse_value("\"q\\\"\": a\n'q\"': b\n"), FailsWith("duplicate entry with key \"q\\\"\""));
  // The quoted key is text and the plain one a number, so they do not clash.
  EXPECT_TRUE(parse_value("1: a\n'1': b\n").has_value());
  EXPECT_THAT(parse_value("a: !include x\n"), FailsWith(kTaggedValueMessage));
  EXPECT_THAT(parse_value("a: [1, !x 2]\n"), FailsWith(kTaggedValueMessage));
  EXPECT_EQ(parse_value("").value(), Value());
  EXPECT_EQ(parse_value("# nothing\n").value(), Value());
}

TEST(YamlValue, UniqueKeyCheckLooksThroughTags) {
  // parse_document accepts the repeated key, so the check is a separate step for callers that keep
  // custom tags and work on nodes.
  auto root = parse_document("a: !x {k: 1, k: 2}\n");
  ASSERT_THAT(root, Succeeds());
  EXPECT_THAT(check_unique_keys(**root), FailsWith("duplicate entry with key \"k\""));
  auto fine = parse_document("a: !x {k: 1, j: !y 2}\n");
  EXPECT_TRUE(check_unique_keys(**fine).has_value());
}

TEST(YamlValue, AliasesAreCopied) {
  auto value = parse_value("base: &b {x: 1}\ncopy: *b\n");
  ASSERT_THAT(value, Succeeds());
  // The alias ends up as an ordinary entry with equal contents, so users of a Value need not know
  // about anchors.
  EXPECT_EQ(*value->as_mapping()->find("copy"), *value->as_mapping()->find("base"));
}

}  // namespace
}  // namespace veltrix::yaml
