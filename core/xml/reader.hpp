#pragma once
// A small XML pull reader for markdown bodies that carry tags: it reports start,
// end and empty-element tags with their names and byte positions and skips
// everything else (text, references, comments, CDATA sections, DOCTYPE,
// processing instructions) whole. It does not check that an end tag's name
// matches the start tag it closes.
#include <cstddef>
#include <optional>
#include <string_view>

namespace veltrix::xml {

enum class XmlEventKind {
  start_tag,    // <name ...>
  end_tag,      // </name>
  empty_tag,    // <name .../>
  end_of_text,  // nothing more to read
  malformed,    // the reader stopped: see XmlReader
};

// `name` views the scanned text: a start or empty tag's name runs from after "<"
// to the first white space, "/" or ">"; an end tag's name is everything between
// "</" and ">" less trailing white space. `begin` is the offset of the tag's "<",
// `end` the offset just after its ">". Both are the text's end for end_of_text and
// the offset where reading stopped for malformed.
struct XmlEvent {
  XmlEventKind kind;
  std::string_view name;
  std::size_t begin;
  std::size_t end;
};

// Reads `text`, which it views and must outlive it. Reading stops for good (every
// later call gives the same event again) at the end of the text or at the first
// malformed construct: an end tag while no start tag is open, a "&" that no ";"
// closes before the next "&" or "<", a "<" not followed by a tag name, "/", "!" or
// "?", and any tag, comment, CDATA section, DOCTYPE or processing instruction that
// the text ends inside. Quoted attribute values may hold ">".
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  XmlEvent next();

 private:
  XmlEvent stop(XmlEventKind kind, std::size_t at);
  // The event of the markup at `lt`: a tag, a stop, or none when the construct
  // (comment, CDATA, DOCTYPE, processing instruction) was skipped.
  std::optional<XmlEvent> read_markup(std::size_t lt);
  XmlEvent read_tag(std::size_t lt);
  XmlEvent read_end_tag(std::size_t lt);
  // Offset just after the construct that begins with "<!" or "<?" at `lt`, or npos.
  std::size_t skip_bang(std::size_t lt) const;
  std::size_t skip_until(std::size_t from, std::string_view terminator) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;  // start tags not yet closed by an end tag of any name
  bool stopped_ = false;
  XmlEvent last_{XmlEventKind::end_of_text, {}, 0, 0};
};

}  // namespace veltrix::xml
