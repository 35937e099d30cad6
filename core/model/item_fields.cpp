/*
 * Lenient readers for single YAML fields, chained so that a missing mapping, a missing key and a
 * value of the wrong kind all end as none, leaving the default to the caller.
 */
#include "core/model/item_fields.hpp"

#include "core/yaml/schema.hpp"

namespace veltrix::model {

// Null passes straight through, so callers can look up fields without testing the mapping first.
const yaml::Node* item_field(const yaml::Node* mapping, std::string_view key) {
  return mapping ? mapping->find(key) : nullptr;
}

std::optional<std::string> item_text(const yaml::Node* value) {
  if (!value) return std::nullopt;
  if (auto text = yaml::text_of(*value)) return std::string(*text);
  return std::nullopt;
}

std::optional<bool> item_bool(const yaml::Node* value) {
  if (!value) return std::nullopt;
  return yaml::bool_of(*value);
}

std::vector<std::string> sequence_texts(const yaml::Node& sequence) {
  std::vector<std::string> texts;
  for (const auto& item : sequence.items)
    if (auto text = yaml::text_of(*item)) texts.emplace_back(*text);
  return texts;
}

yaml::Value text_sequence(const std::vector<std::string>& texts) {
  return yaml::Value(yaml::Sequence(texts.begin(), texts.end()));
}

}  // namespace veltrix::model
