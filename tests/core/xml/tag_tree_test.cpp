/*
 * Checks how bodies become trees of named elements, how those become dotted paths, and how a list
 * of paths selects parts of a body. Most cases share kRules, whose deep element nests one level
 * further than the tree goes. The final test ties path filtering to segment_content by comparing
 * their output on generated bodies.
 */
#include "core/xml/tag_tree.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/xml/elements.hpp"
#include "random_body.hpp"

namespace veltrix::xml {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so both overloads stand outside it. Printing the children comes back here for nested
// nodes.
static void PrintTo(const XmlTagNode& node, std::ostream* out) {
  *out << node.name << ::testing::PrintToString(node.children);
}

static void PrintTo(const XmlFilterResult& result, std::ostream* out) {
  *out << "{text: " << ::testing::PrintToString(result.text)
       << ", missing: " << ::testing::PrintToString(result.missing) << "}";
}

namespace {

// Holds two rule elements, one of them an empty tag, to show how repeated names behave, and four
// nested levels under deep to cross the limit of three.
constexpr std::string_view kRules =
    "Intro\n"
    "<rules id=\"1\">\n"
    "  <rule>one <b>bold</b></rule>\n"
    "  <note>aside</note>\n"
    "  <rule n='2'/>\n"
    "</rules>\n"
    "<deep><l2><l3><l4>x</l4></l3></l2></deep>\n";

// The l4 element lies at depth 4, so l3 is listed with no children.
TEST(TagTree, NamesDownToTheDepthLimit) {
  const std::vector<XmlTagNode> expected = {
      {"rules", {{"rule", {{"b", {}}}}, {"note", {}}, {"rule", {}}}},
      {"deep", {{"l2", {{"l3", {}}}}}},
  };
  EXPECT_EQ(tag_tree(kRules), expected);
}

TEST(TagTree, EdgeBodies) {
  struct Case {
    std::string_view body;
    std::vector<XmlTagNode> tree;
  };
  // In the last case the whole scan sees one open tag, none after </x>, one after <y> and none
  // after </a>, so it never meets an end tag with nothing open. Scanning "<b/></x><y>" alone does
  // at </x>, yet b, found before that point, is kept.
  const Case cases[] = {
      {"", {}},
      {"prose only", {}},
      {"<note/>", {{"note", {}}}},
      {"<a><b></a>", {{"a", {}}}},  // the inner range "<b>" holds no complete element
      {"<a><a></a></a>", {{"a", {{"a", {}}}}}},
      {"<a>R&D <b/></a><c/>", {}},  // the whole scan stops at the reference
      // The inner range, scanned on its own, stops at </x>; the whole scan does not.
      {"<a><b/></x><y></a><d/>", {{"a", {{"b", {}}}}, {"d", {}}}},
  };
  for (const auto& [body, tree] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(tag_tree(body), tree);
  }
}

TEST(TagTree, ChildOffsetsAreAbsolute) {
  const std::string_view body = "ab<p><q>x</q></p>";
  // The 1 is not a count of levels to return, as q comes back beneath p.
  const std::vector<XmlSpanNode> nodes = child_elements(body, {0, body.size()}, 1);
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].children.size(), 1u);
  const XmlElementSpan& q = nodes[0].children[0].span;
  EXPECT_EQ(body.substr(q.start, q.end - q.start), "<q>x</q>");
  // The inner range of p starts at byte 5 and the x lies 3 bytes into it, so an offset left
  // relative to that range would read 3-4 instead of 8-9.
  EXPECT_EQ(q.inner, (ByteRange{8, 9}));
}

TEST(CollectPaths, EveryLevel) {
  PathSet paths;
  // The empty prefix makes top-level names stand without a leading dot. Both rule elements share
  // the single path rules.rule, and l4 gets none.
  collect_paths(child_elements(kRules, {0, kRules.size()}, 1), "", paths);
  EXPECT_EQ(paths, (PathSet{"deep", "deep.l2", "deep.l2.l3", "rules", "rules.note", "rules.rule",
                            "rules.rule.b"}));
}

TEST(FilterByPaths, SelectionsAndMissingPaths) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::vector<std::string> paths;
    XmlFilterResult result;
  };
  // An element named by a path is copied verbatim. An ancestor kept only for its children gives
  // its own tags, with the chosen children on lines between them, so its prose goes: rules.rule.b
  // loses "one ". The 8 added in the second case is the length of "</rules>".
  const Case cases[] = {
      {"children keep their parent's tags", kRules, {"rules.rule"},
       {"<rules id=\"1\">\n<rule>one <b>bold</b></rule>\n<rule n='2'/>\n</rules>", {}}},
      {"a parent and its child emit the parent once", kRules, {"rules", "rules.rule"},
       {std::string(kRules.substr(kRules.find("<rules"),
                                  kRules.find("</rules>") + 8 - kRules.find("<rules"))),
        {}}},
      {"top-level parts join with a blank line", kRules, {"rules.note", "deep.l2"},
       {"<rules id=\"1\">\n<note>aside</note>\n</rules>\n\n<deep>\n<l2><l3><l4>x</l4></l3></l2>\n</deep>",
        {}}},
      {"depth 3 is selectable", kRules, {"deep.l2.l3"},
       {"<deep>\n<l2>\n<l3><l4>x</l4></l3>\n</l2>\n</deep>", {}}},
      {"below depth 3 is missing and emits nothing", kRules, {"deep.l2.l3.l4"},
       {"", {"deep.l2.l3.l4"}}},
      {"grandchild through two ancestors", kRules, {"rules.rule.b"},
       {"<rules id=\"1\">\n<rule>\n<b>bold</b>\n</rule>\n</rules>", {}}},
      {"no paths", kRules, {}, {"", {}}},
      {"only unknown paths, in request order, repeats kept", kRules,
       {"zeta", "rules.x", "zeta"}, {"", {"zeta", "rules.x", "zeta"}}},
      {"known and unknown", kRules, {"nope", "deep"},
       {"<deep><l2><l3><l4>x</l4></l3></l2></deep>", {"nope"}}},
      {"empty body", "", {"a", "a.b"}, {"", {"a", "a.b"}}},
      {"an empty-element tag has no children to select", "<a/>", {"a.b"}, {"", {"a.b"}}},
      {"a prefix of a name is not its parent", "<ab><c/></ab>", {"a.c"}, {"", {"a.c"}}},
  };
  for (const auto& [name, body, paths, result] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(filter_by_paths(body, paths), result);
  }
}

// Asking for every top-level name gives every top-level element, as segmentation
// finds them, joined by blank lines.
TEST(FilterByPaths, AllTopLevelNamesGiveTheEmittedSegments) {
  testing::RandomBodies bodies(99);
  for (int round = 0; round < 2000; ++round) {
    const std::string body = bodies.next();
    SCOPED_TRACE(body);
    std::vector<std::string> names;
    // A name occurs once per element, so the request can hold repeats. The filter must still emit
    // each element once, as the expected text does.
    for (const XmlTagNode& node : tag_tree(body)) names.push_back(node.name);
    std::string expected;
    for (const ContentSegment& segment : segment_content(body)) {
      if (!segment.emitted) continue;
      if (!expected.empty()) expected += "\n\n";
      expected += segment.text;
    }
    const XmlFilterResult result = filter_by_paths(body, names);
    // The fixed seed replays the same bodies with a given standard library, and the trace above
    // prints the body that failed.
    ASSERT_EQ(result.text, expected);
    ASSERT_TRUE(result.missing.empty());
  }
}

}  // namespace
}  // namespace veltrix::xml
