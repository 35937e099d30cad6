/*
 * Quotes values whose inner colon stops YAML from reading them as plain text, one line at a time.
 * repair_frontmatter cuts the text into lines and sets each ending aside, and repair_line decides
 * whether the rest is rewritten. parse_repairing ties this to the YAML parser through
 * read_repairing, which tries the text as written first.
 */
#include "core/parser/repair.hpp"

#include "core/yaml/parser.hpp"

namespace veltrix::parser::repair {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The rewritten content of one line (without its ending), or none.
std::optional<std::string> repair_line(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && is_blank(content[i])) ++i;
  std::size_t key_start = i;
  while (i < content.size() && is_key_char(content[i])) ++i;
  // The colon must touch the key. In `- name: a: b` the dash counts as a key character but a blank
  // follows it, so list items are left alone.
  if (i == key_start || i >= content.size() || content[i] != ':') return std::nullopt;
  std::size_t colon = i++;
  if (i >= content.size() || !is_blank(content[i])) return std::nullopt;
  while (i < content.size() && is_blank(content[i])) ++i;
  if (i == content.size()) return std::nullopt;
  std::size_t end = content.size();
  while (end > i && is_blank(content[end - 1])) --end;
  std::string_view value = content.substr(i, end - i);
  // These characters open a quoted string, flow collection, block scalar, anchor, alias, tag or
  // comment, where added quotes would change the meaning. The check above guarantees at least one
  // character, so front() and back() are valid.
  if (std::string_view("!\"#&'*>[{|").find(value.front()) != std::string_view::npos) return std::nullopt;
  // `note: Use when: asked` becomes `note: "Use when: asked"`, while `time: 10:30` stays, since
  // its second colon has no blank after it.
  bool needs_quotes = value.find(": ") != std::string_view::npos || value.find(":\t") != std::string_view::npos ||
                      value.back() == ':';
  if (!needs_quotes) return std::nullopt;
  std::string line(content.substr(0, colon));
  line += ": \"";
  for (char c : value) {
    // Inside double quotes a bare backslash would start an escape and a bare quote would end the
    // value.
    if (c == '\\' || c == '"') line += '\\';
    line += c;
  }
  line += '"';
  return line;
}

}  // namespace

std::optional<std::string> repair_frontmatter(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool changed = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(start, next - start);
    std::string_view ending;
    if (line.ends_with("\r\n"))
      ending = line.substr(line.size() - 2);
    else if (line.ends_with('\n'))
      ending = line.substr(line.size() - 1);
    std::string_view content = line.substr(0, line.size() - ending.size());
    if (auto repaired = repair_line(content)) {
      out += *repaired;
      out += ending;
      changed = true;
    } else {
      out += line;
    }
    start = next;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::expected<yaml::NodePtr, std::string> parse_repairing(std::string_view& yaml, std::string& repaired) {
  std::string used;
  auto parsed = read_repairing(yaml, [](std::string_view text) { return yaml::parse_document(text); }, &used);
  // A repaired text is never empty, as a rewritten line holds at least a key, a colon and quotes,
  // so empty means the repair was not used. The text moves into the caller's string before the
  // view is set, because `used` dies on return; `repaired` must outlive `yaml`.
  if (!used.empty()) {
    repaired = std::move(used);
    yaml = repaired;
  }
  return parsed;
}

}  // namespace veltrix::parser::repair
