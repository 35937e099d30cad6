#include "core/model/context.hpp"

#include "core/model/item_fields.hpp"
#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

// The text items of an untagged sequence; anything else is the empty list.
std::vector<std::string> list_or_empty(const yaml::Node* value) {
  if (!value || !value->is_sequence() || yaml::is_custom_tag(value->tag)) return {};
  return sequence_texts(*value);
}

const RecordSchema<Context>& schema() {
  static const RecordSchema<Context> schema{
      "struct Context",
      {text_field("slug", &Context::slug), text_field("title", &Context::title),
       text_field("description", &Context::description), item_list_field("values", &Context::values)},
      &Context::extra};
  return schema;
}

}  // namespace

std::string_view context_value_type_name(const ContextValueKind& kind) {
  constexpr std::string_view names[] = {"scalar", "list", "slug-ref", "list-of-slug-ref"};
  return names[kind.index()];
}

std::expected<ContextValue, std::string> ContextValue::deserialize(const yaml::Node* mapping) {
  ContextValue value;
  value.key = item_text(item_field(mapping, "key")).value_or("");
  auto type = item_text(item_field(mapping, "type"));
  if (!type) return std::unexpected("context value is missing a string `type` field");
  const yaml::Node* payload = item_field(mapping, "value");
  if (*type == "scalar") {
    value.value = Scalar{item_text(payload).value_or("")};
  } else if (*type == "list") {
    value.value = List{list_or_empty(payload)};
  } else if (*type == "slug-ref") {
    value.value = SlugRef{item_text(payload).value_or("")};
  } else if (*type == "list-of-slug-ref") {
    value.value = ListOfSlugRef{list_or_empty(payload)};
  } else {
    return std::unexpected("unknown context value type `" + *type + "`");
  }
  return value;
}

std::expected<ContextValue, std::string> ContextValue::read_item(const yaml::Node& item) {
  auto mapping = read_item_mapping(item);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  return deserialize(*mapping);
}

yaml::Mapping ContextValue::serialize() const {
  yaml::Mapping out;
  out.append("key", yaml::Value(key));
  out.append("type", yaml::Value(context_value_type_name(value)));
  std::visit(
      [&out](const auto& kind) {
        if constexpr (std::is_same_v<std::decay_t<decltype(kind.value)>, std::string>)
          out.append("value", yaml::Value(kind.value));
        else
          out.append("value", text_sequence(kind.value));
      },
      value);
  return out;
}

std::expected<Context, std::string> Context::from_yaml_str(std::string_view text) {
  return read_record(schema(), text);
}

std::expected<std::string, std::string> Context::to_yaml_string() const { return write_record(schema(), *this); }

yaml::Mapping Context::serialize() const { return record_mapping(schema(), *this); }

}  // namespace veltrix::model
