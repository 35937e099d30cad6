#include "core/yaml/emitter.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

#include "core/yaml/schema.hpp"
#include "platform/unicode.hpp"

namespace veltrix::yaml {
namespace {

// A plain key longer than this cannot be read back: the reader looks for the
// colon of a simple key within 1024 characters.
constexpr std::size_t kMaxSimpleKeyBytes = 1000;

// Characters the reader takes as they are inside a quoted line; the line and
// paragraph separators are line breaks to it.
bool is_printable(char32_t c) {
  if (c == 0x2028 || c == 0x2029) return false;
  return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xd7ff) ||
         (c >= 0xe000 && c <= 0xfffd && c != 0xfeff) || (c >= 0x10000 && c <= 0x10ffff);
}

struct TextFacts {
  bool has_line_feed = false;
  // Tab, carriage return, the other Unicode line breaks, control characters, the
  // byte-order mark: none of them may stand raw on a plain or single-quoted line.
  bool has_special = false;
  // Like `has_special`, except tab and line feed, which a literal block carries.
  bool blocks_literal = false;
};

TextFacts facts_of(std::string_view text) {
  TextFacts facts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = platform::next_scalar(text, pos).value_or(0xfffd);
    if (c == '\n') {
      facts.has_line_feed = true;
    } else if (c == '\t') {
      facts.has_special = true;
    } else if (!is_printable(c)) {
      facts.has_special = true;
      facts.blocks_literal = true;
    }
  }
  return facts;
}

bool plain_is_safe(std::string_view text, const TextFacts& facts) {
  if (text.empty() || facts.has_line_feed || facts.has_special) return false;
  if (!resolve_plain(text).as_string() || is_leading_zero_digits(text)) return false;
  char first = text.front();
  if (std::string_view("[]{},#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  if (first == '-' || first == '?' || first == ':') {
    if (text.size() == 1 || text[1] == ' ') return false;
  }
  if (text.starts_with("---") || text.starts_with("...")) return false;
  if (first == ' ' || text.back() == ' ') return false;
  if (text.back() == ':') return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos)
    return false;
  return true;
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = platform::next_scalar(text, pos).value_or(0xfffd);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0x00: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case 0x0b: out += "\\v"; continue;
      case 0x0c: out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case 0x1b: out += "\\e"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (is_printable(c))
      platform::append_utf8(out, c);
    else if (c <= 0xff)
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    else
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
  }
  out += '"';
  return out;
}

// A text on one line, in the first form that reads back as that text.
std::string text_line(std::string_view text) {
  TextFacts facts = facts_of(text);
  if (plain_is_safe(text, facts)) return std::string(text);
  if (!facts.has_line_feed && !facts.has_special) return single_quoted(text);
  return double_quoted(text);
}

bool literal_fits(std::string_view text) {
  TextFacts facts = facts_of(text);
  if (!facts.has_line_feed || facts.blocks_literal) return false;
  // A text of line feeds only has no line to carry it.
  return text.find_first_not_of('\n') != std::string_view::npos;
}

std::string float_text(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string out(buffer, result.ptr);
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

// A scalar value on one line; null for collections.
std::optional<std::string> scalar_line(const Value& value) {
  struct Visitor {
    std::optional<std::string> operator()(Null) const { return "null"; }
    std::optional<std::string> operator()(bool b) const { return b ? "true" : "false"; }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
    std::optional<std::string> operator()(double d) const { return float_text(d); }
    std::optional<std::string> operator()(const std::string& s) const { return text_line(s); }
    std::optional<std::string> operator()(const Sequence&) const { return std::nullopt; }
    std::optional<std::string> operator()(const Mapping&) const { return std::nullopt; }
  };
  return std::visit(Visitor{}, value.data());
}

bool all_texts_valid(const Value& value) {
  if (const auto* s = value.as_string()) return platform::is_valid_utf8(*s);
  if (const auto* seq = value.as_sequence()) {
    for (const auto& item : *seq)
      if (!all_texts_valid(item)) return false;
  }
  if (const auto* map = value.as_mapping()) {
    for (const auto& entry : *map)
      if (!all_texts_valid(entry.key) || !all_texts_valid(entry.value)) return false;
  }
  return true;
}

class Writer {
 public:
  std::string take() { return std::move(out_); }

  void document(const Value& value) {
    if (const auto* map = value.as_mapping(); map && !map->empty()) {
      entries(*map, 0, false);
    } else if (const auto* seq = value.as_sequence(); seq && !seq->empty()) {
      items(*seq, 0, false);
    } else {
      after_dash(value, 0);
    }
  }

 private:
  void spaces(std::size_t n) { out_.append(n, ' '); }

  // The cursor stands at `indent` after "- " or "? " (the dash at `indent - 2`) or
  // at the start of the document.
  void after_dash(const Value& value, std::size_t dash_indent) {
    if (const auto* map = value.as_mapping()) {
      if (map->empty())
        out_ += "{}\n";
      else
        entries(*map, dash_indent + 2, true);
    } else if (const auto* seq = value.as_sequence()) {
      if (seq->empty())
        out_ += "[]\n";
      else
        items(*seq, dash_indent + 2, true);
    } else if (const auto* text = value.as_string(); text && literal_fits(*text)) {
      literal(*text, dash_indent + 2);
    } else {
      out_ += *scalar_line(value);
      out_ += '\n';
    }
  }

  // The cursor stands just after the colon of a key at `indent`.
  void after_key(const Value& value, std::size_t indent) {
    if (const auto* map = value.as_mapping()) {
      if (map->empty()) {
        out_ += " {}\n";
      } else {
        out_ += '\n';
        entries(*map, indent + 2, false);
      }
    } else if (const auto* seq = value.as_sequence()) {
      if (seq->empty()) {
        out_ += " []\n";
      } else {
        out_ += '\n';
        items(*seq, indent, false);
      }
    } else if (const auto* text = value.as_string(); text && literal_fits(*text)) {
      out_ += ' ';
      literal(*text, indent + 2);
    } else {
      out_ += ' ';
      out_ += *scalar_line(value);
      out_ += '\n';
    }
  }

  void entries(const Mapping& map, std::size_t indent, bool first_inline) {
    bool first = true;
    for (const auto& entry : map) {
      if (!(first && first_inline)) spaces(indent);
      first = false;
      key(entry.key, indent);
      after_key(entry.value, indent);
    }
  }

  void items(const Sequence& seq, std::size_t indent, bool first_inline) {
    bool first = true;
    for (const auto& item : seq) {
      if (!(first && first_inline)) spaces(indent);
      first = false;
      out_ += "- ";
      after_dash(item, indent);
    }
  }

  void key(const Value& key, std::size_t indent) {
    auto line = scalar_line(key);
    if (line && line->size() <= kMaxSimpleKeyBytes) {
      out_ += *line;
      out_ += ':';
      return;
    }
    // An explicit key: a collection, or a text too long for a simple key.
    out_ += "? ";
    if (line) {
      out_ += *line;
      out_ += '\n';
    } else {
      after_dash(key, indent);
    }
    spaces(indent);
    out_ += ':';
  }

  // A literal block whose lines stand at `indent`, two columns in from its parent.
  // The chomping indicator keeps the trailing line feeds exact; the indentation
  // indicator is given when the first line would mislead the reader's guess.
  void literal(std::string_view text, std::size_t indent) {
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
    std::string_view body = text.substr(0, text.size() - trailing);
    out_ += '|';
    if (body.front() == ' ' || body.front() == '\t' || body.front() == '\n') out_ += '2';
    if (trailing == 0) out_ += '-';
    if (trailing >= 2) out_ += '+';
    out_ += '\n';
    std::size_t start = 0;
    while (true) {
      std::size_t end = body.find('\n', start);
      std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
      if (!line.empty()) {
        spaces(indent);
        out_ += line;
      }
      out_ += '\n';
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (trailing >= 2) out_.append(trailing - 1, '\n');
  }

  std::string out_;
};

void inline_form(std::string& out, const Value& value) {
  if (auto line = scalar_line(value)) {
    if (const auto* text = value.as_string(); text && line->find('\n') != std::string::npos)
      out += double_quoted(*text);
    else
      out += *line;
    return;
  }
  if (const auto* seq = value.as_sequence()) {
    out += '[';
    for (std::size_t i = 0; i < seq->size(); ++i) {
      if (i) out += ", ";
      inline_form(out, (*seq)[i]);
    }
    out += ']';
    return;
  }
  const auto& map = *value.as_mapping();
  out += '{';
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i) out += ", ";
    inline_form(out, map[i].key);
    out += ": ";
    inline_form(out, map[i].value);
  }
  out += '}';
}

}  // namespace

std::expected<std::string, std::string> emit(const Value& value) {
  if (!all_texts_valid(value)) return std::unexpected("a text to write is not valid UTF-8");
  Writer writer;
  writer.document(value);
  return writer.take();
}

std::expected<std::string, std::string> emit_inline(const Value& value) {
  if (!all_texts_valid(value)) return std::unexpected("a text to write is not valid UTF-8");
  std::string out;
  inline_form(out, value);
  return out;
}

std::string emit_quoted(std::string_view text, bool single) {
  TextFacts facts = facts_of(text);
  if (single && !facts.has_line_feed && !facts.has_special) return single_quoted(text);
  return double_quoted(text);
}

}  // namespace veltrix::yaml
