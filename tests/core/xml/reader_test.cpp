/*
 * Feeds short texts to XmlReader and compares what comes back with hand-counted byte offsets.
 * events_of pulls events until the reader stops and flattens them into strings, so a failed
 * comparison shows the whole sequence. The first two tests use it for tags and for markup that is
 * skipped whole. The last test drives the reader directly, because it also has to ask for another
 * event after the stop.
 */
#include "core/xml/reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix::xml {
namespace {

// Every event up to and including the stop, as "kind:name@begin-end".
std::vector<std::string> events_of(std::string_view text) {
  std::vector<std::string> out;
  XmlReader reader(text);
  for (;;) {
    const XmlEvent event = reader.next();
    std::string kind;
    switch (event.kind) {
      case XmlEventKind::start_tag: kind = "start"; break;
      case XmlEventKind::end_tag: kind = "end"; break;
      case XmlEventKind::empty_tag: kind = "empty"; break;
      case XmlEventKind::end_of_text: kind = "eof"; break;
      case XmlEventKind::malformed: kind = "malformed"; break;
    }
    out.push_back(kind + ":" + std::string(event.name) + "@" + std::to_string(event.begin) + "-" +
                  std::to_string(event.end));
    // Both stop kinds must end the loop. A malformed reader repeats the same event, so testing for
    // end_of_text alone would loop forever.
    if (event.kind == XmlEventKind::end_of_text || event.kind == XmlEventKind::malformed) break;
  }
  return out;
}

TEST(XmlReader, TagsWithNamesAndPositions) {
  struct Case {
    std::string_view text;
    std::vector<std::string> events;
  };
  // Ranges are half-open: in "<a>x</a>" the start tag covers 0-3, the x is byte 3, and the end tag
  // covers 4-8. Stops have equal begin and end. In "<a></b></a>" the reader accepts </b> as
  // closing the one open tag despite its name, so </a> finds nothing open and stops at 7.
  const Case cases[] = {
      {"", {"eof:@0-0"}},
      {"plain text", {"eof:@10-10"}},
      {"<a>x</a>", {"start:a@0-3", "end:a@4-8", "eof:@8-8"}},
      {"<ns:a k=\"v\">", {"start:ns:a@0-12", "eof:@12-12"}},
      {"<a\tk='1'/>", {"empty:a@0-10", "eof:@10-10"}},
      {"<a k=\"x>y\">", {"start:a@0-11", "eof:@11-11"}},
      {"<a></a \n>", {"start:a@0-3", "end:a@3-9", "eof:@9-9"}},
      {"<a></b></a>", {"start:a@0-3", "end:b@3-7", "malformed:@7-7"}},
      {"x &amp; y &#38; <a/>", {"empty:a@16-20", "eof:@20-20"}},
      {"> is text <a/>", {"empty:a@10-14", "eof:@14-14"}},
  };
  for (const auto& [text, events] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(events_of(text), events);
  }
}

TEST(XmlReader, SkipsCommentsCdataDoctypeAndInstructionsWhole) {
  struct Case {
    std::string_view text;
    std::vector<std::string> events;
  };
  // The first column of each result proves the skip: "<!-- <a> & </b> -->" is 19 bytes, so <c/>
  // begins at 19. The bare & inside would otherwise be malformed.
  const Case cases[] = {
      {"<!-- <a> & </b> --><c/>", {"empty:c@19-23", "eof:@23-23"}},
      {"<![CDATA[<a> & ]]><c/>", {"empty:c@18-22", "eof:@22-22"}},
      {"<!DOCTYPE d [<!ELEMENT a ANY>]><c/>", {"empty:c@31-35", "eof:@35-35"}},
      {"<?xml version=\"1.0\"?><c/>", {"empty:c@21-25", "eof:@25-25"}},
  };
  for (const auto& [text, events] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(events_of(text), events);
  }
}

TEST(XmlReader, StopsAtMalformedMarkupForGood) {
  struct Case {
    std::string_view text;
    std::size_t stop;
  };
  const Case cases[] = {
      {"R&D <a/>", 1},           // a reference that no ";" closes
      {"a & b <c/>;", 2},        // ...a ";" after the next "<" does not count
      {"&a &b;", 0},             // ...nor one after the next "&"
      {"tail &", 5},
      {"</a>", 0},               // an end tag with nothing open
      {"a < b", 2},              // "<" without a name
      {"<>", 0},
      {"x <", 2},
      {"<a", 0},                 // the text ends inside a tag
      {"<a k=\">\"", 0},
      {"</a", 0},
      {"<!-- open", 0},
      {"<![CDATA[ open", 0},
      {"<!DOCTYPE d [ > ", 0},
      {"<?pi", 0},
      {"<!ENTITY e>", 0},        // a declaration outside a DOCTYPE
  };
  for (const auto& [text, stop] : cases) {
    SCOPED_TRACE(text);
    XmlReader reader(text);
    XmlEvent event = reader.next();
    // Ending on end_of_text too lets a text wrongly accepted fail the check below instead of
    // hanging here.
    while (event.kind != XmlEventKind::malformed && event.kind != XmlEventKind::end_of_text) {
      event = reader.next();
    }
    EXPECT_EQ(event.kind, XmlEventKind::malformed);
    EXPECT_EQ(event.begin, stop);
    // The stop is sticky: asking again must neither move forward nor change the kind.
    const XmlEvent again = reader.next();
    EXPECT_EQ(again.kind, XmlEventKind::malformed);
    EXPECT_EQ(again.begin, stop);
  }
}

}  // namespace
}  // namespace veltrix::xml
