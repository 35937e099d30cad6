/*
 * Turns a YAML text or sequence into a list field's value. The custom tag test comes first in both
 * readers, because `text_of` looks through tags and would accept a tagged text.
 */
#include "core/model/list_source.hpp"

#include "core/model/item_fields.hpp"
#include "core/yaml/schema.hpp"

namespace veltrix::model {
std::optional<ListSource> list_source_from_yaml_value(const yaml::Node& value) {
  if (yaml::is_custom_tag(value.tag)) return std::nullopt;
  if (value.is_sequence()) return ListSource(sequence_texts(value));
  if (auto text = yaml::text_of(value)) return ListSource(std::string(*text));
  return std::nullopt;
}

// One text "a" becomes the list of "a".
std::vector<std::string> text_list_from_yaml_value(const yaml::Node& value) {
  if (yaml::is_custom_tag(value.tag)) return {};
  if (value.is_sequence()) return sequence_texts(value);
  if (auto text = yaml::text_of(value)) return {std::string(*text)};
  return {};
}

}  // namespace veltrix::model
