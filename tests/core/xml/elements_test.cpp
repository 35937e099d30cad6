/*
 * Checks how a text is split into its top-level XML elements and the prose between them, with
 * broken markup as ordinary input. One group of tests pins the byte ranges and names that
 * top_level_elements finds, the other the pieces that segment_content returns. Both functions give
 * up quietly on markup they cannot follow: an element that does not close is dropped from the
 * first result and stays prose in the second. The last test holds segment_content to its central
 * rule, that the pieces joined in order give back the input.
 */
#include "core/xml/elements.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "random_body.hpp"

namespace veltrix::xml {

// The printers stand in the types' own namespace because gtest finds PrintTo by argument lookup,
// which would not see them inside the unnamed namespace below. Being static, they stay private to
// this test program's source.
static void PrintTo(const ContentSegment& segment, std::ostream* out) {
  *out << (segment.emitted ? "emitted " : "prose ") << ::testing::PrintToString(segment.text);
}

static void PrintTo(const XmlElementSpan& span, std::ostream* out) {
  *out << span.name << "@" << span.start << "-" << span.end;
  if (span.inner) *out << " inner " << span.inner->start << "-" << span.inner->end;
}

namespace {

std::vector<std::string> names_of(const std::vector<XmlElementSpan>& spans) {
  std::vector<std::string> names;
  for (const XmlElementSpan& span : spans) names.push_back(span.name);
  return names;
}

// Ends are exclusive. The start tag takes 14 bytes from offset 2, so the inner range starts at 16;
// 14 bytes of content end it at 30, and the 8 bytes of </rules> close the element at 38. An empty
// tag has no inner range at all, which differs from an empty one.
TEST(TopLevelElements, OffsetsOfElementsAndInnerRanges) {
  const std::string_view text = "x <rules id=\"1\"><rule>a</rule></rules> <note/>\n";
  const std::vector<XmlElementSpan> spans = top_level_elements(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (XmlElementSpan{"rules", 2, 38, ByteRange{16, 30}}));
  EXPECT_EQ(text.substr(16, 14), "<rule>a</rule>");
  EXPECT_EQ(spans[1], (XmlElementSpan{"note", 39, 46, std::nullopt}));
}

TEST(TopLevelElements, SameNameCountClosesTheTopElement) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"<a><a></a></a>", {"a"}},            // nested same name: one element
      {"<a><b></a>", {"a"}},                // an unclosed child does not keep `a` open
      {"<a></b></a>", {}},                  // </b> takes the reader's depth to 0
      {"<a></b>", {}},                      // never closed by </a>: dropped
      {"<a><c/></a><b/>", {"a", "b"}},      // an empty tag inside is not top level
      {"<a>x</a ><b></b>", {"a", "b"}},     // end name without trailing blanks
      {"<a>", {}},
      {"<a/><b>unclosed", {"a"}},           // completed elements stay
      {"<a/> R&D <b/>", {"a"}},             // the reader stops at the reference
      {"R&D <a/>", {}},
      {"<!-- <x/> --><a/><![CDATA[<y/>]]>", {"a"}},
      {"<ns:a></ns:a>", {"ns:a"}},
  };
  for (const auto& [text, names] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(names_of(top_level_elements(text)), names);
  }
}

// Text between elements is kept even when it is a single newline, but two elements that touch get
// no empty segment between them. Once the reader stops, the rest is one prose segment, tags
// included, as with " then <b>open".
TEST(SegmentContent, ElementsAndProse) {
  struct Case {
    std::string_view body;
    std::vector<ContentSegment> segments;
  };
  const Case cases[] = {
      {"", {}},
      {"just prose", {{false, "just prose"}}},
      {"Intro\n<rules><rule>x</rule></rules>\nOutro",
       {{false, "Intro\n"}, {true, "<rules><rule>x</rule></rules>"}, {false, "\nOutro"}}},
      {"<a>1</a>\n<b>2</b>", {{true, "<a>1</a>"}, {false, "\n"}, {true, "<b>2</b>"}}},
      {"<a/><b/>", {{true, "<a/>"}, {true, "<b/>"}}},
      {"<note/>", {{true, "<note/>"}}},
      {"A R&D note <a/>", {{false, "A R&D note <a/>"}}},
      {"<a>ok</a> then <b>open", {{true, "<a>ok</a>"}, {false, " then <b>open"}}},
      {"<a></b></a>", {{false, "<a></b></a>"}}},
  };
  for (const auto& [body, segments] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(segment_content(body), segments);
  }
}

// Random bodies, broken markup included, always segment back to themselves.
TEST(SegmentContent, RandomBodiesJoinBackExactly) {
  testing::RandomBodies bodies(20240611);
  int with_elements = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string body = bodies.next();
    SCOPED_TRACE(body);
    const std::vector<ContentSegment> segments = segment_content(body);
    std::string joined;
    // Prose must come merged: two prose segments in a row would mean that a piece was cut without
    // an element between.
    bool previous_prose = false;
    for (const ContentSegment& segment : segments) {
      // Also guards front() and back() below, which are undefined on an empty string.
      ASSERT_FALSE(segment.text.empty());
      ASSERT_FALSE(previous_prose && !segment.emitted) << "two prose segments in a row";
      if (segment.emitted) {
        ASSERT_EQ(segment.text.front(), '<');
        ASSERT_EQ(segment.text.back(), '>');
      }
      previous_prose = !segment.emitted;
      joined += segment.text;
    }
    ASSERT_EQ(joined, body);
    // Counts bodies with at least one element. More than one segment implies that, as two prose
    // segments cannot be adjacent; a lone segment must be emitted to count.
    if (segments.size() > 1 || (segments.size() == 1 && segments[0].emitted)) ++with_elements;
  }
  EXPECT_GT(with_elements, 1000) << "the bodies should hold elements often enough";
}

}  // namespace
}  // namespace veltrix::xml
