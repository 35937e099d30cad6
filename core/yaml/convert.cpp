/*
 * Walks a composed node tree recursively and builds a generic value from it, stopping at the first
 * failure and passing its text up unchanged. Each mapping keeps its own set of identity keys, so a
 * repeat is caught within one mapping while nested mappings may reuse a key. check_unique_keys
 * makes a similar test but builds values for the keys alone, and parse_value runs the parser first
 * and converts the root it gives.
 */
#include "core/yaml/convert.hpp"

#include <unordered_set>
#include <utility>

#include "core/yaml/emitter.hpp"
#include "core/yaml/parser.hpp"
#include "core/yaml/schema.hpp"
#include "core/yaml/type_error.hpp"

namespace veltrix::yaml {

std::string duplicate_entry_message(const Value& key) {
  std::string message = "duplicate entry with key ";
  if (const auto* text = key.as_string()) return message + quote_escaped(*text);
  auto emitted = emit_inline(key);
  // emit_inline fails when a text inside the key is not valid UTF-8; the quoted identity key then
  // stands in, so a message still comes out.
  return message + emitted.value_or(quote_escaped(identity_key(key)));
}

std::expected<Value, std::string> to_value(const Node& node) {
  if (is_custom_tag(node.tag)) return std::unexpected(std::string(kTaggedValueMessage));
  switch (node.kind) {
    case NodeKind::kScalar:
      return resolve_scalar(node);
    case NodeKind::kSequence: {
      Sequence items;
      items.reserve(node.items.size());
      for (const auto& item : node.items) {
        auto value = to_value(*item);
        if (!value) return value;
        items.push_back(std::move(*value));
      }
      return Value(std::move(items));
    }
    case NodeKind::kMapping: {
      Mapping mapping;
      std::unordered_set<std::string> seen;
      for (const auto& [key_node, value_node] : node.entries) {
        auto key = to_value(*key_node);
        if (!key) return key;
        // The key goes in before its value is converted, so a duplicate is reported ahead of a
        // failure inside that value.
        if (!seen.insert(identity_key(*key)).second)
          return std::unexpected(duplicate_entry_message(*key));
        auto value = to_value(*value_node);
        if (!value) return value;
        mapping.append(std::move(*key), std::move(*value));
      }
      return Value(std::move(mapping));
    }
  }
  std::unreachable();
}

namespace {

// The key as a value for the uniqueness test, tags looked through.
Value key_identity(const Node& node) {
  if (node.is_scalar()) {
    auto value = resolve_scalar(node);
    // A key whose tag does not fit its text counts as its raw text, since this check refuses
    // duplicates only.
    return value ? *value : Value(node.text);
  }
  Sequence parts;
  if (node.is_sequence()) {
    for (const auto& item : node.items) parts.push_back(key_identity(*item));
    return Value(std::move(parts));
  }
  Mapping mapping;
  for (const auto& [k, v] : node.entries) mapping.append(key_identity(*k), key_identity(*v));
  return Value(std::move(mapping));
}

}  // namespace

std::expected<void, std::string> check_unique_keys(const Node& node) {
  if (node.is_sequence()) {
    for (const auto& item : node.items)
      if (auto checked = check_unique_keys(*item); !checked) return checked;
  } else if (node.is_mapping()) {
    std::unordered_set<std::string> seen;
    for (const auto& [key, value] : node.entries) {
      Value identity = key_identity(*key);
      if (!seen.insert(identity_key(identity)).second)
        return std::unexpected(duplicate_entry_message(identity));
      // A key may be a collection with mappings inside, and key_identity does not look for
      // duplicates in them.
      if (auto checked = check_unique_keys(*key); !checked) return checked;
      if (auto checked = check_unique_keys(*value); !checked) return checked;
    }
  }
  return {};
}

std::expected<Value, std::string> parse_value(std::string_view text) {
  auto root = parse_document(text);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return Value();
  return to_value(**root);
}

}  // namespace veltrix::yaml
