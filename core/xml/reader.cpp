/*
 * Scans a text from one "<" or "&" to the next and hands out one tag event per call. `next` finds
 * the position, `read_markup` picks the construct from the character after "<", and the tag
 * readers or skippers move past it. `pos_` stands just after the last construct consumed, and
 * `depth_` counts open start tags whatever their names. Each stop goes through `stop`, which
 * stores the event that later calls repeat.
 */
#include "core/xml/reader.hpp"

namespace veltrix::xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_name(char c) { return is_xml_space(c) || c == '/' || c == '>'; }

// `prefix` must be upper case, since only the text's letters are folded.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

XmlEvent XmlReader::stop(XmlEventKind kind, std::size_t at) {
  stopped_ = true;
  last_ = XmlEvent{kind, {}, at, at};
  return last_;
}

XmlEvent XmlReader::next() {
  if (stopped_) return last_;
  while (pos_ < text_.size()) {
    const std::size_t at = text_.find_first_of("<&", pos_);
    if (at == npos) break;
    if (text_[at] == '<') {
      if (std::optional<XmlEvent> event = read_markup(at)) return *event;
      continue;  // a skipped construct: read on
    }
    // Finding "&" or "<" before ";" means the reference is not closed: "a & b < c" stops at the
    // "&". What stands between "&" and ";" is not examined.
    const std::size_t close = text_.find_first_of(";&<", at + 1);
    if (close == npos || text_[close] != ';') return stop(XmlEventKind::malformed, at);
    pos_ = close + 1;
  }
  return stop(XmlEventKind::end_of_text, text_.size());
}

std::optional<XmlEvent> XmlReader::read_markup(std::size_t lt) {
  // `skip_bang` relies on this test: with two characters present, its `substr(2)` stays in range.
  if (lt + 1 >= text_.size()) return stop(XmlEventKind::malformed, lt);
  const char kind = text_[lt + 1];
  if (kind == '!' || kind == '?') {
    const std::size_t after = skip_bang(lt);
    if (after == npos) return stop(XmlEventKind::malformed, lt);
    pos_ = after;
    return std::nullopt;
  }
  if (kind == '/') return read_end_tag(lt);
  // A "<" followed by white space or ">" has no name, so "a < b" stops here, while "<3" is read as
  // a tag named 3.
  if (ends_name(kind)) return stop(XmlEventKind::malformed, lt);
  return read_tag(lt);
}

XmlEvent XmlReader::read_tag(std::size_t lt) {
  // Holds the open quote character, or zero outside quotes. A ">" or the other kind of quote
  // inside a quoted value is passed over.
  char quote = 0;
  std::size_t gt = lt + 1;
  for (; gt < text_.size(); ++gt) {
    const char c = text_[gt];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (gt >= text_.size()) return stop(XmlEventKind::malformed, lt);

  std::size_t name_end = lt + 1;
  while (name_end < gt && !ends_name(text_[name_end])) ++name_end;
  const std::string_view name = text_.substr(lt + 1, name_end - lt - 1);
  pos_ = gt + 1;
  // The "/" must stand directly before ">". An empty tag returns before the depth is raised, as no
  // end tag will follow it.
  if (text_[gt - 1] == '/') return XmlEvent{XmlEventKind::empty_tag, name, lt, pos_};
  ++depth_;
  return XmlEvent{XmlEventKind::start_tag, name, lt, pos_};
}

XmlEvent XmlReader::read_end_tag(std::size_t lt) {
  const std::size_t gt = text_.find('>', lt + 2);
  if (gt == npos) return stop(XmlEventKind::malformed, lt);
  // Also keeps the unsigned depth from wrapping below zero.
  if (depth_ == 0) return stop(XmlEventKind::malformed, lt);
  --depth_;
  std::string_view name = text_.substr(lt + 2, gt - lt - 2);
  while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
  pos_ = gt + 1;
  return XmlEvent{XmlEventKind::end_tag, name, lt, pos_};
}

std::size_t XmlReader::skip_bang(std::size_t lt) const {
  const std::string_view rest = text_.substr(lt);
  if (rest.starts_with("<?")) return skip_until(lt + 2, "?>");
  // The search begins after the opening dashes, so they cannot serve as part of the closing "-->".
  if (rest.starts_with("<!--")) return skip_until(lt + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return skip_until(lt + 9, "]]>");
  // Any other "<!" construct is malformed. Unlike the CDATA marker, this keyword is matched in
  // either case.
  if (!starts_with_ascii_nocase(rest.substr(2), "DOCTYPE")) return npos;
  // The internal subset between "[" and "]" may hold ">" of its own declarations.
  std::size_t brackets = 0;
  char quote = 0;
  // "<!DOCTYPE" is nine characters long, so the scan starts right after it.
  for (std::size_t i = lt + 9; i < text_.size(); ++i) {
    const char c = text_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      // An unmatched "]" is ignored; decrementing at zero would wrap and no ">" could end the
      // construct.
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return i + 1;
    }
  }
  return npos;
}

std::size_t XmlReader::skip_until(std::size_t from, std::string_view terminator) const {
  const std::size_t at = text_.find(terminator, from);
  return at == npos ? npos : at + terminator.size();
}

}  // namespace veltrix::xml
