/*
 * Exercises parse_document, which turns text into a tree of nodes that still carry style, tag,
 * text and position, before scalars get a type. The early tests look at that tree, the middle ones
 * at exact error messages, and the last ones at limits on nesting, alias expansion and time.
 * parse_ok and parse_error unwrap the two outcomes. Error texts are compared in full, so rewording
 * a message means changing it here as well.
 */
#include "core/yaml/parser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/yaml/convert.hpp"
#include "support/cpu_time.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::yaml {
namespace {

using veltrix::testing::FailsWith;

// A null return has two causes: a text with no document, which is a success, and a parse error,
// which is also recorded as a failure. Callers that use the root must check it first.
NodePtr parse_ok(std::string_view text) {
  auto root = parse_document(text);
  EXPECT_TRUE(root.has_value()) << root.error();
  return root ? *root : nullptr;
}

// If the text parses after all, the failure is recorded and an empty string returned, so the
// message comparison fails too.
std::string parse_error(std::string_view text) {
  auto root = parse_document(text);
  EXPECT_FALSE(root.has_value());
  return root ? std::string() : root.error();
}

TEST(YamlParser, NoDocumentGivesNoRoot) {
  for (std::string_view text : {"", "   \n\n", "# only a comment\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), nullptr);
  }
  // An explicit start marker alone is a document holding one empty plain value.
  auto root = parse_ok("---\n");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->is_empty_plain());
}

TEST(YamlParser, KeepsStylesTagsAndKeyOrder) {
  auto root = parse_ok(
      "b: plain\n"
      "a: 'single'\n"
      "c: \"double\"\n"
      "d: |\n  literal\n"
      "e: >\n  folded\n"
      "f: !x tagged\n"
      "g: !!str 5\n");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->is_mapping());
  struct Case {
    std::string_view key;
    ScalarStyle style;
    std::string_view tag;
    std::string_view text;
  };
  // The standard !! tag arrives expanded, as kStrTag, while a custom tag stays as written. Tagged
  // or not, the 5 is still text at this stage. Both block styles keep their final newline.
  const Case cases[] = {
      {"b", ScalarStyle::Plain, "", "plain"},
      {"a", ScalarStyle::SingleQuoted, "", "single"},
      {"c", ScalarStyle::DoubleQuoted, "", "double"},
      {"d", ScalarStyle::Literal, "", "literal\n"},
      {"e", ScalarStyle::Folded, "", "folded\n"},
      {"f", ScalarStyle::Plain, "!x", "tagged"},
      {"g", ScalarStyle::Plain, kStrTag, "5"},
  };
  // Guards the indexing below, which walks entries and cases in step and so also checks that
  // source order is kept.
  ASSERT_EQ(root->entries.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].key);
    const auto& [key, value] = root->entries[i];
    EXPECT_EQ(key->text, cases[i].key);
    EXPECT_EQ(value->style, cases[i].style);
    EXPECT_EQ(value->tag, cases[i].tag);
    EXPECT_EQ(value->text, cases[i].text);
  }
  // Marks count from 1: the c entry is on the third line, and its opening quote is the fourth
  // character.
  EXPECT_EQ(root->entries[2].second->mark.line, 3u);
  EXPECT_EQ(root->entries[2].second->mark.column, 4u);
}

TEST(YamlParser, AliasesShareTheAnchoredNode) {
  auto root = parse_ok("a: &x [1, 2]\nb: *x\n");
  ASSERT_NE(root, nullptr);
  // Compares the two pointers, not the contents: the alias yields the very node that was anchored.
  EXPECT_EQ(root->entries[0].second, root->entries[1].second);
  EXPECT_EQ(parse_error("a: *nowhere\n"), "unknown anchor `nowhere` at line 1 column 4");
  // An anchor is known only once its node is complete, so no cycle can form.
  EXPECT_EQ(parse_error("a: &x [*x]\n"), "unknown anchor `x` at line 1 column 8");
}

// The tree's shape in one line: mappings as {k:v,...}, sequences as [..], scalars bare.
std::string shape(const Node& node) {
  // A node that is neither scalar nor sequence is written as a mapping. Styles and tags are
  // dropped, so only structure is compared.
  if (node.is_scalar()) return node.text;
  std::string out = node.is_sequence() ? "[" : "{";
  bool first = true;
  if (node.is_sequence()) {
    for (const NodePtr& item : node.items) {
      // The exchange returns true just once, for the first item, which therefore gets no comma.
      out += std::exchange(first, false) ? "" : ",";
      out += shape(*item);
    }
  } else {
    for (const auto& [key, value] : node.entries) {
      out += std::exchange(first, false) ? "" : ",";
      out += shape(*key) + ":" + shape(*value);
    }
  }
  return out + (node.is_sequence() ? "]" : "}");
}

TEST(YamlParser, NestedCollectionsKeepEachChildInItsOwnParent) {
  struct Case {
    std::string_view text;
    std::string_view shape;
  };
  // Children of one collection must not leak into a neighbour when siblings and nested collections
  // alternate. The third case uses collections as keys, and the fourth shows aliases spelled out
  // in full at the places where they stand.
  const Case cases[] = {
      {"a: [1, [2, 3], {b: 4, c: [5]}, 6]\nd: 7\n", "{a:[1,[2,3],{b:4,c:[5]},6],d:7}"},
      {"- {}\n- []\n- {x: []}\n- [[], {}]\n", "[{},[],{x:[]},[[],{}]]"},
      {"? [k1, k2]\n: v\n? {m: n}\n: [w]\nz: {}\n", "{[k1,k2]:v,{m:n}:[w],z:{}}"},
      {"a: &s {p: [1, 2]}\nb: [*s, {q: *s}]\nc: *s\n", "{a:{p:[1,2]},b:[{p:[1,2]},{q:{p:[1,2]}}],c:{p:[1,2]}}"},
      {"top:\n  - name: one\n    steps:\n      - run: a\n      - run: b\n  - name: two\n    steps: []\nend: x\n",
       "{top:[{name:one,steps:[{run:a},{run:b}]},{name:two,steps:[]}],end:x}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NodePtr root = parse_ok(c.text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(shape(*root), c.shape);
  }
}

TEST(YamlParser, SyntaxErrorsCarryTheirPosition) {
  // Column 5 is the second colon: a, colon, space, b, colon.
  EXPECT_EQ(parse_error("a: b: c\n"), "mapping values are not allowed in this context at line 1 column 5");
  // The message gives the place of the failure first, then where the enclosing mapping began.
  EXPECT_EQ(parse_error("a:\n  - x\n b: y\n"),
            "did not find expected key at line 3 column 2, while parsing a block mapping at line 1 column 1");
}

TEST(YamlParser, RefusesASecondDocument) {
  EXPECT_EQ(parse_error("a: 1\n---\nb: 2\n"),
            "the text holds more than one YAML document at line 2 column 1");
  // Neither a leading start marker nor a closing end marker counts as a second document.
  EXPECT_TRUE(parse_document("---\na: 1\n...\n").has_value());
}

// An empty close leaves the brackets open, which lets a caller put something in the middle and add
// the closing half itself.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(YamlParser, NestingStopsAt128Levels) {
  EXPECT_TRUE(parse_document(nested(128, "[", "]")).has_value());
  EXPECT_EQ(parse_error(nested(129, "[", "]")), "recursion limit exceeded");
  EXPECT_EQ(parse_error(nested(129, "{a: ", "}")), "recursion limit exceeded");
  std::string block;
  // Each key is indented two more than the last, so this builds 129 mappings one inside the other
  // without any brackets.
  for (std::size_t i = 0; i < 129; ++i) block += std::string(i * 2, ' ') + "k:\n";
  block += std::string(129 * 2, ' ') + "v\n";
  EXPECT_EQ(parse_error(block), "recursion limit exceeded");
  // An alias counts as deep as the node it stands for.
  std::string aliased = "a: &x " + nested(100, "[", "]") + "\nb: " + nested(28, "[", "") + "*x" +
                        nested(28, "", "]") + "\n";
  // The 28 brackets around the alias and the 100 behind it make 128, which alone would fit. The
  // mapping that holds b adds the level that goes over.
  EXPECT_EQ(parse_error(aliased), "recursion limit exceeded");
}

// The bound is on the thread's CPU time: the wall clock of a loaded machine also counts
// the time the thread waited to run.
TEST(YamlParser, HostileInputFailsFast) {
  const auto started = veltrix::testing::thread_cpu_time();
  // A million levels, an alias bomb, broken UTF-8: each fails at once.
  EXPECT_EQ(parse_error(nested(1'000'000, "[", "]")), "recursion limit exceeded");
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Ten further lines each repeat the previous anchor ten times. The first list holds 10 scalars,
  // so k would stand for 10 to the power 11 if expanded, from a text of well under a kilobyte.
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  EXPECT_EQ(parse_error(bomb), kAliasLimitMessage);
  // The same limit must surface unchanged through parse_value, which builds on the parsed tree.
  EXPECT_THAT(parse_value(bomb), FailsWith(kAliasLimitMessage));
  EXPECT_EQ(parse_error("a: \xff\xfe\n"), "invalid leading UTF-8 octet at byte 3");
  // These three bytes encode a surrogate, U+D800, which is well formed in pattern but no character
  // UTF-8 may carry. Byte positions count from 0, unlike lines and columns.
  EXPECT_EQ(parse_error("a: \xed\xa0\x80\n"), "invalid Unicode character at byte 3");
  // The length of 5 keeps the NUL and the newline, where a plain literal would end at the NUL.
  EXPECT_EQ(parse_error(std::string("a: \0\n", 5)), "control characters are not allowed at byte 3");
  const auto elapsed = veltrix::testing::thread_cpu_time() - started;
  EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

TEST(YamlParser, LargeScalarsReadInLinearTime) {
  // Four mebibytes is large enough that work growing with the square of the length would far
  // exceed the two seconds allowed below.
  std::string big(4 << 20, 'x');
  for (std::string_view form : {"plain", "quoted", "literal"}) {
    SCOPED_TRACE(form);
    std::string text = form == "plain"    ? "a: " + big + "\n"
                       : form == "quoted" ? "a: \"" + big + "\"\n"
                                          : "a: |\n  " + big + "\n";
    const auto started = veltrix::testing::thread_cpu_time();
    auto root = parse_ok(text);
    const auto elapsed = veltrix::testing::thread_cpu_time() - started;
    ASSERT_NE(root, nullptr);
    // The literal form keeps its line's newline, one byte more than the other two.
    EXPECT_EQ(root->entries[0].second->text.size(), big.size() + (form == "literal" ? 1 : 0));
    EXPECT_LT(elapsed, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace veltrix::yaml
