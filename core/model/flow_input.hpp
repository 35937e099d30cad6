#pragma once
// One declared input of a flow: what the form asks for when the flow is rendered.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/list_source.hpp"
#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::model {

struct TextInput {
  std::optional<std::string> default_value;
  friend bool operator==(const TextInput&, const TextInput&) = default;
};
struct LongTextInput {
  std::optional<std::string> default_value;
  friend bool operator==(const LongTextInput&, const LongTextInput&) = default;
};
struct SelectInput {
  std::optional<ListSource> options;
  std::optional<std::string> default_value;
  friend bool operator==(const SelectInput&, const SelectInput&) = default;
};
struct FileInput {
  std::vector<std::string> accept;
  friend bool operator==(const FileInput&, const FileInput&) = default;
};
struct BooleanInput {
  bool default_value = false;
  friend bool operator==(const BooleanInput&, const BooleanInput&) = default;
};
// Selects tags of the XML body of the content `from`.
struct XmlFilterInput {
  std::optional<std::string> from;
  std::optional<std::vector<std::string>> default_value;  // preselected tag paths
  std::optional<std::vector<std::string>> scope;          // groups the choice is limited to
  friend bool operator==(const XmlFilterInput&, const XmlFilterInput&) = default;
};
// Picks one content among the slugs of `from`.
struct SimpleContentInput {
  std::optional<ListSource> from;
  std::optional<std::string> default_value;
  friend bool operator==(const SimpleContentInput&, const SimpleContentInput&) = default;
};

// The input type with the fields of that type, in the order of the type names.
using FlowInputKind = std::variant<TextInput, LongTextInput, SelectInput, FileInput, BooleanInput,
                                   XmlFilterInput, SimpleContentInput>;

struct FlowInput {
  std::string name;
  FlowInputKind kind;
  bool required = false;

  // From an input's mapping (null for the empty mapping). Fails with "input is
  // missing a string `type` field" or "unknown input type `<type>`"; every field of
  // the wrong kind takes its default; keys of other types and unknown keys drop.
  static std::expected<FlowInput, std::string> deserialize(const yaml::Node* mapping);
  // One item of a flow's `inputs`: read whole as a mapping, then `deserialize`.
  static std::expected<FlowInput, std::string> read_item(const yaml::Node& item);
  // name (always), type, the type's fields on their conditions, required (always).
  yaml::Mapping serialize() const;

  friend bool operator==(const FlowInput&, const FlowInput&) = default;
};

// "text", "long_text", "select", "file", "boolean", "xml_filter", "simple_content".
std::string_view input_type_name(const FlowInputKind& kind);

}  // namespace veltrix::model
