/*
 * Builds the message for a node of the wrong type from three parts: what was found, what was
 * expected and where. The description follows the schema's own resolution, so a message names the
 * type that the decoders would see. Text from the document is escaped when it is shown as a
 * string.
 */
#include "core/yaml/type_error.hpp"

#include <fmt/format.h>

#include <variant>

#include "core/yaml/schema.hpp"

namespace veltrix::yaml {

std::string at(Mark mark) { return fmt::format(" at line {} column {}", mark.line, mark.column); }

std::string quote_escaped(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f)
          out += fmt::format("\\u{{{:x}}}", byte);
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

std::string describe(const Node& node) {
  if (node.is_sequence()) return "sequence";
  if (node.is_mapping()) return "map";
  auto value = resolve_scalar(node);
  // A text that does not fit its core tag, such as !!int abc, is described as the string it holds.
  if (!value) return "string " + quote_escaped(node.text);
  struct Visitor {
    const Node& node;
    std::string operator()(Null) const { return "null"; }
    std::string operator()(bool) const { return "boolean `" + node.text + "`"; }
    // Numbers are shown as written in the document, so 0x1F is not reported as 31.
    std::string operator()(std::int64_t) const { return "integer `" + node.text + "`"; }
    std::string operator()(std::uint64_t) const { return "integer `" + node.text + "`"; }
    std::string operator()(double) const { return "floating point `" + node.text + "`"; }
    std::string operator()(const std::string&) const { return "string " + quote_escaped(node.text); }
    std::string operator()(const Sequence&) const { return "sequence"; }
    std::string operator()(const Mapping&) const { return "map"; }
  };
  return std::visit(Visitor{node}, value->data());
}

std::string type_error(const Node& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected) + at(found.mark);
}

}  // namespace veltrix::yaml
