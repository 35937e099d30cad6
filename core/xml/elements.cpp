/*
 * Finds the outermost elements of a text from the reader's tag events, then uses their offsets to
 * cut a body into elements and prose. One element at most is open at a time, and tags nested in it
 * matter only when they share its name.
 */
#include "core/xml/elements.hpp"

#include "core/xml/reader.hpp"

namespace veltrix::xml {

std::vector<XmlElementSpan> top_level_elements(std::string_view text) {
  std::vector<XmlElementSpan> elements;
  XmlReader reader(text);
  std::optional<XmlElementSpan> open;
  std::size_t same_name_depth = 0;
  for (;;) {
    const XmlEvent event = reader.next();
    switch (event.kind) {
      case XmlEventKind::start_tag:
        if (!open) {
          // Both zero ends are placeholders until the closing tag is found.
          open = XmlElementSpan{std::string(event.name), event.begin, 0,
                                ByteRange{event.end, 0}};
          same_name_depth = 1;
        } else if (event.name == open->name) {
          ++same_name_depth;
        }
        break;
      case XmlEventKind::end_tag:
        // The count drops only when the names match. In "<a><b></a></b>" the element a closes at
        // its own end tag although b is still open, and the later end tag of b is ignored.
        if (open && event.name == open->name && --same_name_depth == 0) {
          open->inner->end = event.begin;
          open->end = event.end;
          elements.push_back(std::move(*open));
          open.reset();
        }
        break;
      case XmlEventKind::empty_tag:
        if (!open) elements.push_back(XmlElementSpan{std::string(event.name), event.begin,
                                                     event.end, std::nullopt});
        break;
      case XmlEventKind::end_of_text:
      case XmlEventKind::malformed:
        return elements;
    }
  }
}

std::vector<ContentSegment> segment_content(std::string_view body) {
  std::vector<ContentSegment> segments;
  std::size_t cursor = 0;
  for (const XmlElementSpan& element : top_level_elements(body)) {
    // Adjacent elements leave no gap and so no empty segment. "x<a/>y" gives x, the element, then
    // y.
    if (cursor < element.start) {
      segments.push_back({false, std::string(body.substr(cursor, element.start - cursor))});
    }
    segments.push_back({true, std::string(body.substr(element.start, element.end - element.start))});
    cursor = element.end;
  }
  if (cursor < body.size()) segments.push_back({false, std::string(body.substr(cursor))});
  return segments;
}

}  // namespace veltrix::xml
