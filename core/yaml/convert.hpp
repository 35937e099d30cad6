#pragma once
// Turns composed nodes into generic values: the form in which undeclared keys are
// kept and whole side files are read.
#include <expected>
#include <string>
#include <string_view>

#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::yaml {

// The failure of a value that carries a tag outside the core schema: a generic
// value has no place for it.
inline constexpr std::string_view kTaggedValueMessage =
    "untagged and internally tagged enums do not support enum input";

// "duplicate entry with key " and the key: a text double-quoted and escaped, any
// other value in its YAML form.
std::string duplicate_entry_message(const Value& key);

// `node` as a value: scalars resolved by the core schema, aliases copied. Fails on a
// mapping that holds one key twice (anywhere inside), on a custom tag anywhere, and
// on a core tag whose text does not fit it.
std::expected<Value, std::string> to_value(const Node& node);

// Fails with the duplicate-entry text when any mapping inside `node` holds one key
// twice; tags are looked through, not refused.
std::expected<void, std::string> check_unique_keys(const Node& node);

// Reads a whole text as one YAML document into a value: null for a text without a
// document; every failure of `parse_document` and `to_value`.
std::expected<Value, std::string> parse_value(std::string_view text);

}  // namespace veltrix::yaml
