/*
 * Checks how values described through record_of are written as JSON text, turned into a
 * json::Value, printed as debug text and decoded again. Many decoding checks are tables of JSON
 * text and expected error: expect_messages passes each row to failure, which parses the text and
 * decodes it either from the JSON value or as buffered content. The two sources share their rules
 * but differ in a few answers, such as numeric tags and the wording for a sequence that is too
 * long. Error texts are compared whole, so rewording a message in the decoder breaks rows here.
 */
#include "core/record/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "fixture_records.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::record {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;
using fixtures::Canvas;
using fixtures::Color;
using fixtures::Entry;
using fixtures::Prefs;
using fixtures::Sample;
using fixtures::Shape;
using fixtures::Toggle;

// A text that does not parse records a non-fatal failure and gives a default json::Value, so the
// calling test goes on and may report a second, misleading mismatch. Look at the parse failure
// first.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The message decoding `text` gives, from a JSON value or as buffered content; empty
// when it decodes.
template <class T>
std::string failure(std::string_view text, Source source = Source::value) {
  // The text is parsed once and the same value goes to either decoder, so a difference between the
  // two sources comes from decoding and not from parsing.
  json::Value v = parsed(text);
  auto r = source == Source::value ? decode<T>(v) : decode_buffered<T>(v);
  return r ? std::string() : r.error();
}

// Both members are views and own nothing. The rows use string literals, which live for the whole
// program; a row built from a temporary std::string would dangle.
struct Case {
  std::string_view json;
  std::string_view message;  // empty: decodes
};

// Success is the empty message, so a row that decodes shows only that T accepts the text and not
// what it read. Tests that care about the decoded value compare it separately.
template <class T>
void expect_messages(std::initializer_list<Case> cases, Source source = Source::value) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failure<T>(c.json, source), c.message);
  }
}

TEST(RecordWriting, DeclarationOrderNullsAndEmptyLists) {
  // The initialisers follow the field order name, note, flag, tags, count, limit, which is also
  // the order expected in the text. Empty optionals are written as null and an empty list as [],
  // so no field of Sample is left out.
  Sample s{"a\"b", std::nullopt, true, {}, 7, std::nullopt};
  EXPECT_EQ(to_json_text(s), R"({"name":"a\"b","note":null,"flag":true,"tags":[],"count":7,"limit":null})");
  EXPECT_EQ(to_json_text(s), to_json_text(Sample(s)));
}

// The detour through json::Value loses declaration order: its object keeps keys sorted, so "count"
// comes first here while to_json_text starts with "name".
TEST(RecordWriting, ValueFormSortsKeys) {
  Sample s{"n", "x", false, {"t"}, 1, 2};
  EXPECT_EQ(json::write_compact(to_value(s)),
            R"({"count":1,"flag":false,"limit":2,"name":"n","note":"x","tags":["t"]})");
}

TEST(RecordWriting, CamelCaseMapsAndFloats) {
  // Map keys come out in byte order, which puts "B" (66) before "a" (97) and "b" (98), whatever
  // order they were inserted in.
  Prefs p{std::nullopt, 0.5, {{"b", 1}, {"a", 2}, {"B", 3}}};
  EXPECT_EQ(to_json_text(p), R"({"lastNavigated":null,"ratio":0.5,"weights":{"B":3,"a":2,"b":1}})");
  // JSON has no NaN, so both the direct text and the value form must turn it into null rather than
  // emit an unreadable token.
  p.ratio = std::nan("");
  EXPECT_EQ(to_json_text(p), R"({"lastNavigated":null,"ratio":null,"weights":{"B":3,"a":2,"b":1}})");
  EXPECT_TRUE(to_value(p).as_object().find("ratio")->is_null());
}

TEST(RecordWriting, UnionTagFirstClosedSetAsStringOmittedAndSkippedFields) {
  // Two kinds of absence meet here. The empty title is left out altogether, while the label's
  // empty font is written as null. The fourth member, "x", is the skipped one and appears in
  // neither form.
  Canvas c{Shape{Shape::Label{"hi", Color::DarkBlue, std::nullopt}}, {Color::LightGreen}, std::nullopt, "x"};
  EXPECT_EQ(to_json_text(c),
            R"({"shape":{"kind":"label","text":"hi","color":"dark_blue","font":null},"palette":["light_green"]})");
  // With a title set its key appears. In the value form the tag gets no special place: "kind" is
  // sorted among the variant's fields and lands between "font" and "text".
  c.title = "T";
  EXPECT_EQ(json::write_compact(to_value(c)),
            R"({"palette":["light_green"],"shape":{"color":"dark_blue","font":null,"kind":"label","text":"hi"},"title":"T"})");
  // A variant without fields is written as its tag alone. The tag's key belongs to the union:
  // "kind" for Shape, "status" for Toggle.
  EXPECT_EQ(to_json_text(Shape{Shape::Empty{}}), R"({"kind":"empty"})");
  EXPECT_EQ(to_json_text(Toggle{Toggle::Off{}}), R"({"status":"off"})");
}

TEST(RecordWriting, DebugText) {
  Canvas c{Shape{Shape::Circle{2.0}}, {Color::Red}, "t\n", "x"};
  // Debug text uses declared names, so the color is Red and not the wire name "red". Strings are
  // quoted and escaped, a present optional is wrapped in Some, and a whole float keeps its ".0"
  // until it is large enough for exponent form, as 1e16 is. The skipped member is left out here
  // too.
  EXPECT_EQ(debug_text(c), R"(Canvas { shape: Circle { radius: 2.0 }, palette: [Red], title: Some("t\n") })");
  EXPECT_EQ(debug_text(Shape{Shape::Empty{}}), "Empty");
  EXPECT_EQ(debug_text(Shape{Shape::Circle{1e16}}), "Circle { radius: 1e16 }");
}

TEST(RecordDecoding, RoundTripsBothForms) {
  // The last member has to be empty: it is not written, so it comes back empty, and any other text
  // would make the round trip unequal.
  Canvas c{Shape{Shape::Label{"hi", Color::LightGreen, "mono"}}, {Color::Red, Color::DarkBlue}, "T", ""};
  EXPECT_EQ(decode<Canvas>(parsed(to_json_text(c))), c);
  EXPECT_EQ(decode<Canvas>(to_value(c)), c);
  // 4294967295 is the largest u32, and a limit of 0 must come back as a present zero, not as an
  // empty optional.
  Sample s{"", "n", true, {"a", "b"}, 4294967295u, 0};
  EXPECT_EQ(decode<Sample>(parsed(to_json_text(s))), s);
}

TEST(RecordDecoding, PlainRecordFields) {
  // Decoding stops at the first error, so a row with two faults shows which check runs first.
  // {"count":"1"} also lacks a name, yet the bad count is reported, because missing fields are
  // looked for only after the members have been read.
  expect_messages<Sample>({
      {R"({"name":"x","count":1})", ""},
      {R"({"name":"x","count":1,"note":null,"limit":null,"extra":{"bad":[1,{}]}})", ""},
      // Required fields are looked for in declaration order, after every member.
      {R"({})", "missing field `name`"},
      {R"({"name":"x"})", "missing field `count`"},
      {R"({"Name":"x","count":1})", "missing field `name`"},
      {R"({"count":"1"})", "invalid type: string \"1\", expected u32"},
      // Members are visited in byte order: "count" before "name".
      {R"({"name":5,"count":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"name":null,"count":1})", "invalid type: null, expected a string"},
      // Defaulted is not nullable.
      {R"({"name":"x","count":1,"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"x","count":1,"tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"x","count":1,"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      // Integers refuse fractions and values outside their width.
      {R"({"name":"x","count":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"name":"x","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"x","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"x","count":4294967295})", ""},
      // Neither an object nor an array.
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Sample"},
  });
}

TEST(RecordDecoding, PositionalForm) {
  // Positions are name 0, note 1, flag 2, tags 3, count 4, limit 5. For ["x",null] the flag and
  // tags take their defaults and count is the first field that cannot, hence length 4 and not 2.
  // The note may be absent from an object but not from a sequence, so ["x"] fails at 1. In the row
  // starting with 1, the wrong element is reported before the surplus one, since the length is
  // checked last.
  expect_messages<Sample>({
      {R"(["x",null,true,[],3,null])", ""},
      {R"(["x",null,true,[],3])", ""},  // a defaulted last field may be missing
      // The position of the missing field, counting the defaulted ones before it.
      {R"(["x",null])", "invalid length 4, expected struct Sample with 6 elements"},
      {R"(["x"])", "invalid length 1, expected struct Sample with 6 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 6 elements"},
      {R"(["x",null,true,[],3,null,9])", "invalid length 7, expected fewer elements in array"},
      {R"([1,null,true,[],3,null,9])", "invalid type: integer `1`, expected a string"},
  });
  // Buffered content names the field count for a long sequence.
  expect_messages<Sample>({{R"(["x",null,true,[],3,null,9])", "invalid length 7, expected 6 elements in sequence"}},
                          Source::buffered);
  // Five elements fill name to count, and limit falls back to an empty optional.
  auto s = decode<Sample>(parsed(R"(["x","n",true,["t"],3])"));
  ASSERT_THAT(s, Succeeds());
  EXPECT_EQ(*s, (Sample{"x", "n", true, {"t"}, 3, std::nullopt}));
}

TEST(RecordDecoding, CamelCaseKeysAndMaps) {
  // An integer is accepted for a floating-point field, so 1 reads as 1.0, though Sample's u32
  // refuses 1.0 in the other direction. 255 is the top of the u8 range; 256 is refused below.
  auto p = decode<Prefs>(parsed(R"({"lastNavigated":"x","ratio":1,"weights":{"a":255}})"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, (Prefs{"x", 1.0, {{"a", 255}}}));
  // The row with "last_navigated" decodes because that key is just an unknown member, which is
  // ignored, and the real field may be absent. In [null,0.5] the weights at position 2 are
  // missing, which gives length 2.
  expect_messages<Prefs>({
      {R"({"ratio":1,"weights":{}})", ""},
      {R"({"last_navigated":"x","ratio":1,"weights":{}})", ""},  // the declared name is not the wire name
      {R"({"lastNavigated":"x","weights":{}})", "missing field `ratio`"},
      {R"({"ratio":"1","weights":{}})", "invalid type: string \"1\", expected f64"},
      {R"({"ratio":1,"weights":[]})", "invalid type: sequence, expected a map"},
      {R"({"ratio":1,"weights":{"a":256}})", "invalid value: integer `256`, expected u8"},
      {R"([null,0.5])", "invalid length 2, expected struct Prefs with 3 elements"},
  });
}

TEST(RecordDecoding, ClosedSet) {
  auto c = decode<Color>(parsed(R"("dark_blue")"));
  ASSERT_THAT(c, Succeeds());
  EXPECT_EQ(*c, Color::DarkBlue);
  // A closed set has a second form, an object whose single key is the name and whose value is
  // null.
  EXPECT_EQ(decode<Color>(parsed(R"({"red":null})")), Color::Red);
  expect_messages<Color>({
      {R"("DarkBlue")", "unknown variant `DarkBlue`, expected one of `red`, `dark_blue`, `light_green`"},
      {R"("")", "unknown variant ``, expected one of `red`, `dark_blue`, `light_green`"},
      {R"("caf\u00e9\n")", "unknown variant `caf\xc3\xa9\n`, expected one of `red`, `dark_blue`, `light_green`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"red":null,"dark_blue":null})", "invalid value: map, expected map with a single key"},
      {R"({"bogus":1})", "unknown variant `bogus`, expected one of `red`, `dark_blue`, `light_green`"},
      {R"({"red":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"red":{}})", "invalid type: map, expected unit"},
      {R"(7)", "invalid type: integer `7`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
  });
  // In buffered content an empty map is a unit too.
  expect_messages<Color>({{R"({"red":{}})", ""}, {R"({"red":{"a":1}})", "invalid type: map, expected unit"}},
                         Source::buffered);
}

// The tag may stand anywhere in the object, and once it names the empty variant the other members
// are not looked at, even a nested value under a name that belongs to another variant. Tag keys
// and tag names are both case-sensitive.
TEST(RecordDecoding, TaggedUnionTagReading) {
  expect_messages<Shape>({
      {R"({"kind":"circle","radius":1})", ""},
      {R"({"radius":1,"kind":"circle"})", ""},
      {R"({"kind":"empty","radius":[{}]})", ""},
      {R"({"radius":1})", "missing field `kind`"},
      {R"({"Kind":"circle","radius":1})", "missing field `kind`"},
      {R"({"kind":"Circle"})", "unknown variant `Circle`, expected one of `circle`, `empty`, `label`"},
      // The tag is read before any field, whatever the byte order.
      {R"({"kind":"bad","aaa":1})", "unknown variant `bad`, expected one of `circle`, `empty`, `label`"},
      // From a JSON value the tag must be a text.
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"(null)", "invalid type: null, expected internally tagged enum Shape"},
      {R"("circle")", "invalid type: string \"circle\", expected internally tagged enum Shape"},
      {R"([])", "missing field `kind`"},
  });
  // With just two names the message says "`on` or `off`"; Shape, with three, gets the "one of"
  // wording.
  expect_messages<Toggle>({
      {R"({"status":"on"})", ""},
      {R"({"status":"maybe"})", "unknown variant `maybe`, expected `on` or `off`"},
  });
}

TEST(RecordDecoding, TaggedUnionNumericTagsInBufferedContent) {
  // In buffered content a number may stand for the variant, counted from 0 in the order circle,
  // empty, label, so [1] is the empty variant in sequence form. Reordering the variants would
  // change what stored numbers mean. 3 is a number of the right type but past the end, while -1
  // and 1.0 are refused as the wrong type.
  expect_messages<Shape>(
      {
          {R"({"kind":0,"radius":1})", ""},
          {R"({"kind":2,"text":"x","color":"red"})", ""},
          {R"({"kind":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
          {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
          {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
          {R"([1])", ""},
      },
      Source::buffered);
}

TEST(RecordDecoding, TaggedUnionVariants) {
  // Lengths count the fields after the tag: ["circle"] is length 0 and ["circle",1,2] is length 2.
  // In the row with two bad members the color is reported, as "color" sorts before "text". These
  // rows start from a JSON value, yet an overlong sequence gets the buffered wording, because a
  // union's contents are read as buffered content.
  expect_messages<Shape>({
      // Struct variant, map form.
      {R"({"kind":"circle"})", "missing field `radius`"},
      {R"({"kind":"label","text":"x","color":"red"})", ""},  // the defaulted font may be absent
      {R"({"kind":"label","text":"x","color":"red","font":null})", ""},
      {R"({"kind":"label","text":5,"color":"x"})", "unknown variant `x`, expected one of `red`, `dark_blue`, `light_green`"},
      // A closed set inside a union is buffered content: an empty map is its unit.
      {R"({"kind":"label","text":"x","color":{"red":{}}})", ""},
      // Struct variant, sequence form.
      {R"(["circle",2.5])", ""},
      {R"(["circle"])", "invalid length 0, expected struct variant Shape::Circle with 1 element"},
      {R"(["circle",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["label","x"])", "invalid length 1, expected struct variant Shape::Label with 3 elements"},
      {R"(["label","x","red"])", ""},
      {R"(["label","x","red",null,1])", "invalid length 4, expected 3 elements in sequence"},
      // Unit variant: members dropped unexamined; a sequence must be empty.
      {R"(["empty"])", ""},
      {R"(["empty",1])", "invalid length 1, expected 0 elements in sequence"},
  });
  auto label = decode<Shape>(parsed(R"(["label","x","light_green","serif"])"));
  ASSERT_THAT(label, Succeeds());
  EXPECT_EQ(*label, (Shape{Shape::Label{"x", Color::LightGreen, "serif"}}));
}

TEST(RecordDecoding, NullNamedUnitReachesEveryLevel) {
  using Entries = std::map<std::string, Entry>;
  // The naming covers the union itself, its tag, a field in object form and a field in sequence
  // form, so a level that forgets to pass the setting on fails its own row.
  expect_messages<Entry>({
      {R"(null)", "invalid type: unit value, expected internally tagged enum Entry"},
      {R"({"kind":null})", "invalid type: unit value, expected variant identifier"},
      {R"({"kind":"word","value":null})", "invalid type: unit value, expected a string"},
      {R"(["tick",null])", "invalid type: unit value, expected a boolean"},
      {R"({"kind":"tick","value":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"kind":"word","value":""})", ""},
  });
  // A map of entries takes the naming from its element type, even for a null in place of the map
  // itself. The map of plain strings further down keeps the ordinary "null".
  expect_messages<Entries>({
      {R"(null)", "invalid type: unit value, expected a map"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"({"b":{"kind":"word","value":"x"},"a":null})", "invalid type: unit value, expected internally tagged enum Entry"},
      {R"({})", ""},
  });
  // Elsewhere a null keeps its own name.
  expect_messages<Shape>({{R"({"kind":"circle","radius":null})", "invalid type: null, expected f64"}});
  expect_messages<std::map<std::string, std::string>>({{R"(null)", "invalid type: null, expected a map"}});
}

TEST(RecordDecoding, OmittedAndSkippedFields) {
  // "cache" is accepted but ignored as an unknown member would be, so the skipped member keeps its
  // default, and the absent title reads as an empty optional.
  auto c = decode<Canvas>(parsed(R"({"shape":{"kind":"empty"},"palette":[],"cache":"ignored"})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Canvas{Shape{Shape::Empty{}}, {}, std::nullopt, ""}));
  // The skipped field takes no position.
  expect_messages<Canvas>({
      {R"([{"kind":"empty"},[]])", ""},
      {R"([{"kind":"empty"},[],"t","x"])", "invalid length 4, expected fewer elements in array"},
      {R"([{"kind":"empty"}])", "invalid length 1, expected struct Canvas with 3 elements"},
      {R"({"palette":[]})", "missing field `shape`"},
      {R"({"shape":{"kind":"empty"},"palette":{}})", "invalid type: map, expected a sequence"},
  });
}

}  // namespace
}  // namespace veltrix::record

namespace veltrix::record::fixtures {
// A saved record with a path, a 64-bit integer and a fixed-length byte array.
struct Bound {
  std::filesystem::path path;
  std::uint64_t volume = 0;
  std::array<std::uint8_t, 4> id{};
  friend bool operator==(const Bound&, const Bound&) = default;
};
}  // namespace veltrix::record::fixtures

namespace veltrix::record {

// An explicit specialisation must be declared at namespace scope before anything uses it, which is
// why the unnamed namespace is closed above and opened again below. The order of the field calls
// sets both the written order and the positions in sequence form.
template <>
inline const auto record_of<fixtures::Bound> =
    record("Bound", fixtures::kModule, field("path", &fixtures::Bound::path), field("volume", &fixtures::Bound::volume),
           field("id", &fixtures::Bound::id));

namespace {

TEST(RecordDecoding, PathsWideIntegersAndFixedArrays) {
  // 18446744073709551615 is the largest 64-bit unsigned value. A double cannot hold it exactly, so
  // this round trip fails if the number passes through floating point anywhere.
  fixtures::Bound b{"/data/clone", 18446744073709551615u, {0, 1, 2, 255}};
  EXPECT_EQ(to_json_text(b), R"({"path":"/data/clone","volume":18446744073709551615,"id":[0,1,2,255]})");
  EXPECT_EQ(decode<fixtures::Bound>(parsed(to_json_text(b))), b);
  // The array's length is part of its type. Too few elements name the length wanted, while too
  // many get the general "fewer elements" text that records in sequence form also use.
  expect_messages<fixtures::Bound>({
      {R"({"path":null,"volume":1,"id":[0,0,0,0]})", "invalid type: null, expected path string"},
      {R"({"path":"p","volume":1.0,"id":[0,0,0,0]})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"path":"p","volume":"1","id":[0,0,0,0]})", "invalid type: string \"1\", expected u64"},
      {R"({"path":"p","volume":-1,"id":[0,0,0,0]})", "invalid value: integer `-1`, expected u64"},
      {R"({"path":"p","volume":1,"id":[0,0,0]})", "invalid length 3, expected an array of length 4"},
      {R"({"path":"p","volume":1,"id":[0,0,0,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"path":"p","volume":1,"id":[0,0,0,-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"path":"p","volume":1,"id":{}})", "invalid type: map, expected an array of length 4"},
      {R"({"path":"p","volume":1,"id":[0,0,0,0,0]})", "invalid length 5, expected fewer elements in array"},
  });
  // Buffered content words the surplus differently for the inner array and the record alike. The
  // second row has a good id and one element beyond Bound's three fields, hence length 4.
  expect_messages<fixtures::Bound>(
      {{R"({"path":"p","volume":1,"id":[0,0,0,0,0]})", "invalid length 5, expected 4 elements in sequence"},
       {R"(["p",1,[0,0,0,0],1])", "invalid length 4, expected 3 elements in sequence"}},
      Source::buffered);
}

// Lookup goes by wire name and wants the whole name: neither another case nor a longer name with
// the same start matches. An unknown name gives an empty result, which differs from position 0.
TEST(RecordFieldNames, MatcherComparesExactly) {
  const auto& sample = record_of<fixtures::Sample>;
  EXPECT_EQ(sample.field_position("count"), 4u);
  EXPECT_EQ(sample.field_position("name"), 0u);
  EXPECT_FALSE(sample.field_position("Count"));
  EXPECT_FALSE(sample.field_position("counts"));
  EXPECT_EQ(record_of<fixtures::Prefs>.field_position("lastNavigated"), 0u);
  EXPECT_FALSE(record_of<fixtures::Prefs>.field_position("last_navigated"));
}

TEST(RecordWriting, SingleEntries) {
  std::string out;
  // The writer is given `out`, which is declared first so that it outlives the writer. Entries
  // appear in call order, and the text is compared only after close() has ended the object.
  json::ObjectWriter object(out);
  write_entry(object, "parents", std::vector<std::string>{"a1", "b2"});
  write_entry(object, "sha", std::optional<std::string>());
  write_entry(object, "shape", Shape{Shape::Empty{}});
  object.close();
  EXPECT_EQ(out, R"({"parents":["a1","b2"],"sha":null,"shape":{"kind":"empty"}})");
}

}  // namespace
}  // namespace veltrix::record

namespace veltrix::record {
namespace {

TEST(RecordValues, SetOfTextsIsSortedAndUnique) {
  // A set is written in its own byte order, so "B" precedes "a".
  std::set<std::string> names{"b", "a", "B"};
  EXPECT_EQ(to_json_text(names), R"(["B","a","b"])");
  // A repeated element is merged without an error: three texts in, two out. Otherwise a set reads
  // like any sequence, with the same messages.
  auto read = decode<std::set<std::string>>(parsed(R"(["b","a","b"])"));
  ASSERT_THAT(read, Succeeds());
  EXPECT_EQ(*read, (std::set<std::string>{"a", "b"}));
  EXPECT_THAT(decode<std::set<std::string>>(parsed("null")), FailsWith("invalid type: null, expected a sequence"));
  EXPECT_THAT(decode<std::set<std::string>>(parsed("[1]")), FailsWith("invalid type: integer `1`, expected a string"));
}

}  // namespace
}  // namespace veltrix::record
