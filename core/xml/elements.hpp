#pragma once
// The top-level XML elements of a markdown body and the body cut into those
// elements and the prose around them. Every offset and slice is byte-exact into
// the given text. Nothing here fails: a text that stops being readable XML gives
// what was complete before that point.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::xml {

// A half-open range of byte offsets, [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One element: `start` is the "<" of its start tag (of its only tag when it is an
// empty-element tag), `end` just after the ">" of its end tag (of its only tag).
// `inner` lies between the start tag's ">" and the end tag's "<"; an empty-element
// tag has none.
struct XmlElementSpan {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<ByteRange> inner;

  friend bool operator==(const XmlElementSpan&, const XmlElementSpan&) = default;
};

// The top-level elements of `text` in document order. A top-level element ends at
// the end tag of its own name that brings the count of open same-name start tags
// back to zero; end tags of other names inside it do not close it. Reading stops at
// the end of the text or at malformed markup (see XmlReader); an element still
// open then is left out.
std::vector<XmlElementSpan> top_level_elements(std::string_view text);

// One piece of a body: a top-level element (`emitted`) or the prose between them.
struct ContentSegment {
  bool emitted = false;
  std::string text;

  friend bool operator==(const ContentSegment&, const ContentSegment&) = default;
};

// `body` cut at its top-level elements, in body order. The texts joined give back
// the body exactly; no segment is empty; an empty body gives no segment.
std::vector<ContentSegment> segment_content(std::string_view body);

}  // namespace veltrix::xml
