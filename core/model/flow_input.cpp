/*
 * Reads and writes one input of a flow as a YAML mapping. The `type` text picks the alternative of
 * `kind`, and the type's own fields are read leniently: a value of the wrong kind falls back to a
 * default, and the one failure past `read_item_mapping` is a missing or unknown type. Writing goes
 * the other way, with the type name found from the variant's index, so the names, the variant and
 * the reading chain must stay in step.
 */
#include "core/model/flow_input.hpp"

#include <array>

#include "core/model/item_fields.hpp"
#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

// Indexed by `FlowInputKind::index()`, so the order must be that of the variant: BooleanInput is
// alternative 4 and gives "boolean". Swapping two entries would still compile and would write
// wrong types.
constexpr std::array<std::string_view, 7> kTypeNames{"text",    "long_text",  "select",        "file",
                                                     "boolean", "xml_filter", "simple_content"};

std::optional<ListSource> list_source(const yaml::Node* value) {
  return value ? list_source_from_yaml_value(*value) : std::nullopt;
}

// Keeps absent apart from empty: no key gives none, while a value of the wrong kind, such as a
// mapping, gives a present but empty list.
std::optional<std::vector<std::string>> present_text_list(const yaml::Node* value) {
  if (!value) return std::nullopt;
  return text_list_from_yaml_value(*value);
}

yaml::Value list_source_value(const ListSource& source) {
  if (const auto* texts = std::get_if<std::vector<std::string>>(&source)) return text_sequence(*texts);
  return yaml::Value(std::get<std::string>(source));
}

void append_optional(yaml::Mapping& out, std::string_view key, const std::optional<std::string>& text) {
  if (text) out.append(yaml::Value(key), yaml::Value(*text));
}

void append_source(yaml::Mapping& out, std::string_view key, const std::optional<ListSource>& source) {
  if (source) out.append(yaml::Value(key), list_source_value(*source));
}

}  // namespace

std::string_view input_type_name(const FlowInputKind& kind) { return kTypeNames[kind.index()]; }

// `type` must be a YAML text, so a plain `type: 5` counts as missing. An absent `default` stays a
// null node, which the field readers accept.
std::expected<FlowInput, std::string> FlowInput::deserialize(const yaml::Node* mapping) {
  FlowInput input;
  input.name = item_text(item_field(mapping, "name")).value_or("");
  input.required = item_bool(item_field(mapping, "required")).value_or(false);

  auto type = item_text(item_field(mapping, "type"));
  if (!type) return std::unexpected("input is missing a string `type` field");
  const yaml::Node* default_node = item_field(mapping, "default");
  if (*type == "text") {
    input.kind = TextInput{item_text(default_node)};
  } else if (*type == "long_text") {
    input.kind = LongTextInput{item_text(default_node)};
  } else if (*type == "select") {
    input.kind = SelectInput{list_source(item_field(mapping, "options")), item_text(default_node)};
  } else if (*type == "file") {
    input.kind = FileInput{present_text_list(item_field(mapping, "accept")).value_or(std::vector<std::string>{})};
  } else if (*type == "boolean") {
    // The quoted text "true" is no YAML boolean and so gives false.
    input.kind = BooleanInput{item_bool(default_node).value_or(false)};
  } else if (*type == "xml_filter") {
    input.kind = XmlFilterInput{item_text(item_field(mapping, "from")), present_text_list(default_node),
                                present_text_list(item_field(mapping, "scope"))};
  } else if (*type == "simple_content") {
    input.kind = SimpleContentInput{list_source(item_field(mapping, "from")), item_text(default_node)};
  } else {
    return std::unexpected("unknown input type `" + *type + "`");
  }
  return input;
}

// An item left empty arrives as a null mapping and fails in `deserialize` for want of a type.
std::expected<FlowInput, std::string> FlowInput::read_item(const yaml::Node& item) {
  auto mapping = read_item_mapping(item);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  return deserialize(*mapping);
}

yaml::Mapping FlowInput::serialize() const {
  yaml::Mapping out;
  out.append("name", yaml::Value(name));
  out.append("type", yaml::Value(input_type_name(kind)));
  // One overload per alternative: `std::visit` does not compile if a new input type has none.
  struct Fields {
    yaml::Mapping& out;
    void operator()(const TextInput& in) const { append_optional(out, "default", in.default_value); }
    void operator()(const LongTextInput& in) const { append_optional(out, "default", in.default_value); }
    void operator()(const SelectInput& in) const {
      append_source(out, "options", in.options);
      append_optional(out, "default", in.default_value);
    }
    void operator()(const FileInput& in) const {
      if (!in.accept.empty()) out.append("accept", text_sequence(in.accept));
    }
    void operator()(const BooleanInput& in) const {
      // False is left out, since an absent default reads back as false.
      if (in.default_value) out.append("default", true);
    }
    void operator()(const XmlFilterInput& in) const {
      append_optional(out, "from", in.from);
      // Written even when empty, because an empty preselection differs from having none.
      if (in.default_value) out.append("default", text_sequence(*in.default_value));
      if (in.scope && !in.scope->empty()) out.append("scope", text_sequence(*in.scope));
    }
    void operator()(const SimpleContentInput& in) const {
      append_source(out, "from", in.from);
      append_optional(out, "default", in.default_value);
    }
  };
  std::visit(Fields{out}, kind);
  out.append("required", required);
  return out;
}

}  // namespace veltrix::model
