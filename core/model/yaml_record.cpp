/*
 * Decodes a YAML mapping against a record's table of keys and holds strict readers for single
 * values. `decode_record` hands known keys to the caller's `read_field` by index and collects
 * unknown ones as extras where the shape keeps them. Unlike the lenient item readers, these fail
 * on a value of the wrong kind.
 */
#include "core/model/yaml_record.hpp"

#include "core/yaml/convert.hpp"
#include "core/yaml/parser.hpp"
#include "core/yaml/schema.hpp"
#include "core/yaml/type_error.hpp"

namespace veltrix::model {

// The parsed tree is local to this call, so `read_field` must copy what it needs. It runs in
// document order, before missing fields are noticed, so a failed call may already have filled some
// fields.
std::expected<Extra, std::string> decode_record(
    const RecordShape& shape, std::string_view text,
    const std::function<std::expected<void, std::string>(std::size_t, const yaml::Node&)>& read_field) {
  auto root = yaml::parse_document(text);
  if (!root) return std::unexpected(std::move(root.error()));
  const yaml::Node* mapping = root->get();
  // An empty document goes on as a mapping without entries, so it still fails if a key is
  // required.
  if (mapping && mapping->is_empty_plain()) mapping = nullptr;
  if (mapping && !mapping->is_mapping())
    return std::unexpected(yaml::type_error(*mapping, shape.name));

  std::vector<bool> seen(shape.keys.size(), false);
  std::vector<PendingExtra> pending;
  if (mapping) {
    for (const auto& [key, value] : mapping->entries) {
      if (!key->is_scalar()) return std::unexpected(yaml::type_error(*key, "field identifier"));
      std::size_t index = 0;
      while (index < shape.keys.size() && shape.keys[index] != key->text) ++index;
      if (index < shape.keys.size()) {
        if (seen[index]) return std::unexpected("duplicate field `" + key->text + "`");
        seen[index] = true;
        if (auto read = read_field(index, *value); !read) return std::unexpected(std::move(read.error()));
      } else if (shape.keeps_extra) {
        auto kept = yaml::to_value(*value);
        if (!kept) return std::unexpected(std::move(kept.error()));
        pending.emplace_back(key->text, std::move(*kept));
      }
    }
  }
  // Reports the first missing key in the order of the shape.
  for (std::size_t i = 0; i < shape.keys.size(); ++i)
    if (shape.required[i] && !seen[i]) return std::unexpected("missing field `" + std::string(shape.keys[i]) + "`");
  return collect_extra_fields(std::move(pending));
}

// Takes the scalar's text as written, so a plain 12 gives "12" instead of failing.
std::expected<std::string, std::string> read_text(const yaml::Node& node) {
  if (!node.is_scalar()) return std::unexpected(yaml::type_error(node, "a string"));
  return node.text;
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const yaml::Node& node) {
  if (!node.is_scalar()) return std::unexpected(yaml::type_error(node, "a string"));
  if (node.tag == yaml::kNullTag) return std::nullopt;
  // A custom tag does not stop a plain null from counting as null. Quoting does: a plain ~ gives
  // none, a quoted "~" gives the text.
  bool untagged = node.tag.empty() || yaml::is_custom_tag(node.tag);
  if (untagged && node.style == yaml::ScalarStyle::Plain && yaml::resolve_plain(node.text).is_null())
    return std::nullopt;
  return node.text;
}

std::expected<std::vector<std::string>, std::string> read_text_list(const yaml::Node& node) {
  if (node.is_empty_plain()) return std::vector<std::string>{};
  if (!node.is_sequence()) return std::unexpected(yaml::type_error(node, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(node.items.size());
  // One item that is not a scalar fails the whole list.
  for (const auto& item : node.items) {
    auto text = read_text(*item);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

// The pointers borrow from `node` and are valid only as long as its tree.
std::expected<std::vector<const yaml::Node*>, std::string> read_item_list(const yaml::Node& node) {
  if (node.is_empty_plain()) return std::vector<const yaml::Node*>{};
  if (!node.is_sequence()) return std::unexpected(yaml::type_error(node, "a sequence"));
  std::vector<const yaml::Node*> items;
  items.reserve(node.items.size());
  for (const auto& item : node.items) items.push_back(item.get());
  return items;
}

// Success may hold null, meaning the empty mapping, so callers must test the result and then the
// pointer. Duplicate keys are refused here, before fields are looked up by key.
std::expected<const yaml::Node*, std::string> read_item_mapping(const yaml::Node& node) {
  if (node.is_empty_plain()) return nullptr;
  if (!node.is_mapping()) return std::unexpected(yaml::type_error(node, "a YAML mapping"));
  if (auto unique = yaml::check_unique_keys(node); !unique) return std::unexpected(std::move(unique.error()));
  return &node;
}

}  // namespace veltrix::model
