/*
 * Pins down the exact text that emit writes and then checks that parse_value reads the same values
 * back. The fixed tables cover quoting, block layout and explicit keys, where a change of a single
 * character matters. The random test covers combinations no table would list, by gluing together
 * pieces that have a meaning in YAML. Helpers build ordered mappings and unwrap the result of
 * emit.
 */
#include "core/yaml/emitter.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/yaml/convert.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::yaml {
namespace {

using veltrix::testing::Succeeds;

// Entries are appended in the order given, which the layout test relies on when it compares whole
// documents.
Mapping map_of(std::initializer_list<std::pair<Value, Value>> entries) {
  Mapping map;
  for (const auto& [k, v] : entries) map.append(k, v);
  return map;
}

// A failed emit is recorded without ending the test, and the empty string returned then fails the
// caller's comparison as well. The error is read only when the check fails.
std::string emit_ok(const Value& value) {
  auto text = emit(value);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(YamlEmitter, TextsAreQuotedOnlyWhenTheyWouldReadAsSomethingElse) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // Plain style is kept wherever the text reads back as itself: "yes" is no boolean in this
  // schema, and "a:b" has no space after the colon. Single quotes are the next choice, with inner
  // ones doubled, so 'q' becomes '''q'''. Double quotes appear for characters that need an escape,
  // such as a tab or a carriage return. The explicit length of 4 keeps the NUL, which would
  // otherwise end the text.
  const Case cases[] = {
      {"plain words", "plain words"},  {"", "''"},
      {"123", "'123'"},                {"007", "'007'"},
      {"-007", "'-007'"},              {"1.5", "'1.5'"},
      {"1e3", "'1e3'"},                {".inf", "'.inf'"},
      {"0x1F", "'0x1F'"},              {"true", "'true'"},
      {"False", "'False'"},            {"~", "'~'"},
      {"null", "'null'"},              {"yes", "yes"},
      {"a: b", "'a: b'"},              {"a:b", "a:b"},
      {"ends:", "'ends:'"},            {"a #b", "'a #b'"},
      {"a#b", "a#b"},                  {"#x", "'#x'"},
      {"- x", "'- x'"},                {"-x", "-x"},
      {"-", "'-'"},                    {"---", "'---'"},
      {"[a]", "'[a]'"},                {"{{input.x}}", "'{{input.x}}'"},
      {"*x", "'*x'"},                  {"&x", "'&x'"},
      {"!x", "'!x'"},                  {"%x", "'%x'"},
      {"@x", "'@x'"},                  {"`x`", "'`x`'"},
      {"it's", "it's"},                {"'q'", "'''q'''"},
      {"\"q\"", "'\"q\"'"},            {" lead", "' lead'"},
      {"trail ", "'trail '"},          {"a, b", "a, b"},
      {"Read, Grep", "Read, Grep"},    {"café 日本", "café 日本"},
      {"tab\there", "\"tab\\there\""}, {"cr\r", "\"cr\\r\""},
      {"nel\u0085", "\"nel\\N\""},     {"bom\ufeff", "\"bom\\uFEFF\""},
      {std::string_view("nul\0", 4), "\"nul\\0\""},
      {"bell\x07", "\"bell\\a\""},     {"del\x7f", "\"del\\x7F\""},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(emit_ok(Value(map_of({{"k", Value(text)}}))), "k: " + std::string(written) + "\n");
  }
}

TEST(YamlEmitter, OneLayoutForEveryShape) {
  Mapping nested = map_of({{"x", 1}, {"y", map_of({{"z", "deep"}})}});
  Sequence list_of_maps{Value(map_of({{"name", "a"}, {"type", "text"}})), Value(map_of({}))};
  // The block header depends on how a text ends: one newline gives |, more give |+, and none gives
  // |-. For "  code" the header also states the indent, 2, since a reader would otherwise take the
  // text's own leading spaces as indentation. The ratio is written 1000.0 because 1000 would read
  // back as an integer.
  Value doc(map_of({
      {"title", "Flow"},
      {"count", 3},
      {"ratio", 1000.0},
      {"tiny", 1e-7},
      {"nothing", Null{}},
      {"flag", false},
      {"nested", nested},
      {"tags", Sequence{"a", "b"}},
      {"inputs", Sequence{}},
      {"empty", Mapping{}},
      {"body", list_of_maps},
      {"matrix", Sequence{Value(Sequence{"a", "b"}), Value(Sequence{})}},
      {"notes", "line one\nline two\n"},
      {"kept", "a\n\n"},
      {"stripped", "a\nb"},
      {"indented", "  code\nnext"},
      {"1", "key reads as a number"},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"neg", -std::numeric_limits<double>::infinity()},
  }));
  // Sequences under a key start at the key's own column, while nested mappings move in by two.
  // Empty collections stay on the line as [] or {}.
  EXPECT_EQ(emit_ok(doc),
            "title: Flow\n"
            "count: 3\n"
            "ratio: 1000.0\n"
            "tiny: 1e-07\n"
            "nothing: null\n"
            "flag: false\n"
            "nested:\n"
            "  x: 1\n"
            "  y:\n"
            "    z: deep\n"
            "tags:\n"
            "- a\n"
            "- b\n"
            "inputs: []\n"
            "empty: {}\n"
            "body:\n"
            "- name: a\n"
            "  type: text\n"
            "- {}\n"
            "matrix:\n"
            "- - a\n"
            "  - b\n"
            "- []\n"
            "notes: |\n"
            "  line one\n"
            "  line two\n"
            "kept: |+\n"
            "  a\n"
            "\n"
            "stripped: |-\n"
            "  a\n"
            "  b\n"
            "indented: |2-\n"
            "    code\n"
            "  next\n"
            "'1': key reads as a number\n"
            "nan: .nan\n"
            "neg: -.inf\n");
  EXPECT_EQ(emit_ok(Value(Mapping{})), "{}\n");
  EXPECT_EQ(emit_ok(Value(Sequence{})), "[]\n");
  EXPECT_EQ(parse_value(emit_ok(doc)).value() == doc, false);  // NaN never equals itself
}

// The byte ff can never occur in UTF-8, and c3 announces a second byte that does not follow. One
// is a value and the other a key, so both places are covered.
TEST(YamlEmitter, RefusesTextsThatAreNotUtf8) {
  EXPECT_FALSE(emit(Value(map_of({{"k", "\xff"}}))).has_value());
  EXPECT_FALSE(emit(Value(map_of({{"\xc3", "v"}}))).has_value());
}

// YAML allows a key without the ? mark only up to 1024 characters, so 1500 forces the explicit
// form. A block sequence as key needs it too. A scalar value follows the colon directly, whereas a
// mapping goes on the next lines.
TEST(YamlEmitter, LongAndComplexKeysUseTheExplicitForm) {
  std::string long_key(1500, 'k');
  Mapping complex;
  complex.append(Value(Sequence{"a", "b"}), "pair");
  complex.append(Value(long_key), Value(map_of({{"x", 1}})));
  std::string text = emit_ok(Value(complex));
  EXPECT_EQ(text, "? - a\n  - b\n: pair\n? " + long_key + "\n:\n  x: 1\n");
  EXPECT_EQ(parse_value(text).value(), Value(complex));
}

// Pieces that stress every quoting decision; random texts are made of them.
const std::string_view kPieces[] = {
    "a", "Z", "word", " ", "  ", "\t", "\n", "\n\n", "\r", "\r\n", ":", ": ", "#", " #", "-", "- ",
    "?", "'", "\"", "\\", "[", "]", "{", "}", ",", "!", "&", "*", "|", ">", "%", "@", "`", "~",
    "null", "true", "False", "1", "0", "07", ".", "e5", ".inf", "0x1", "é", "日本", "\U0001F600",
    "\u0085", "\u2028", "\u00a0", "\ufeff", "\ufffe", std::string_view("\0", 1), "\x01", "\x1b",
    "\x7f", "\u0080", "---", "...", "<!--", "{{input.x}}"};

// Draws up to 12 pieces, so the empty text occurs too. Both bounds of the distribution are
// inclusive, hence the -1. Neighbouring pieces can form new markup, such as "-" followed by " ".
std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n) text += kPieces[pick(rng)];
  return text;
}

TEST(YamlEmitter, RandomTextsRoundTrip) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng);
    Mapping inner;
    // The added k keeps this key from being empty, while the outer key below may be.
    inner.append(Value(random_text(rng) + "k"), Value(text));
    Mapping doc;
    // No run of pieces spells "list" or "after", so the three keys stay distinct. A clash would
    // make parse_value refuse the document as holding a duplicate.
    doc.append(Value(text), Value(text));
    // The same text is placed at several depths and positions, because indentation and quoting
    // have to hold in each.
    doc.append("list", Value(Sequence{Value(text), Value(inner), Value(Sequence{Value(text)})}));
    // A block text that swallowed too much, or ended too early, would damage this entry after it.
    doc.append("after", "end");
    Value value(std::move(doc));
    auto written = emit(value);
    ASSERT_THAT(written, Succeeds());
    auto read = parse_value(*written);
    // Stops before *read is used, and prints the emitted text that could not be read.
    ASSERT_TRUE(read.has_value()) << read.error() << "\n" << *written;
    ASSERT_EQ(*read, value) << *written;
  }
}

TEST(YamlEmitter, ScalarsRoundTripWithTheirType) {
  // The edges matter here: the largest signed and unsigned 64-bit integers must not pass through a
  // double, which cannot hold them exactly. NaN is left out because it would fail the comparison
  // even when read correctly.
  Sequence values{Value(Null{}), Value(true), Value(false), Value(0), Value(-5),
                  Value(std::int64_t{9223372036854775807}),
                  Value(std::uint64_t{18446744073709551615u}), Value(1.0), Value(-0.0),
                  Value(1e300), Value(1e-300), Value(0.1), Value(123456.789),
                  Value(std::numeric_limits<double>::infinity())};
  Value doc(map_of({{"values", values}}));
  EXPECT_EQ(parse_value(emit_ok(doc)).value(), doc);
}

}  // namespace
}  // namespace veltrix::yaml
