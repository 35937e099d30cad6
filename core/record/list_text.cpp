#include "core/record/list_text.hpp"

namespace veltrix::record::list_text_detail {

std::optional<std::string> not_a_list(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  if (at < text.size() && text[at] == '[') return std::nullopt;
  // The reader's own position for the offending byte (or for the end).
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < std::min(at + 1, text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  const std::string where = " at line " + std::to_string(line) + " column " + std::to_string(column);
  if (at == text.size()) return "EOF while parsing a value" + where;
  if (text[at] == '{') return invalid_type("map", "a sequence") + where;
  // Another value: named when it reads as one, else the reader's own failure.
  auto value = json::parse(text);
  if (!value) return value.error().text();
  return invalid_type(json::describe_unexpected(*value), "a sequence") + where;
}

}  // namespace veltrix::record::list_text_detail
