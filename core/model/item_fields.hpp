#pragma once
// Fields of item records read from a YAML mapping by hand (flow blocks and inputs,
// context values): no `extra` map, unknown keys dropped, and a value of the wrong
// kind taking the field's default instead of failing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::model {

// The value under `key`, or null; a null `mapping` is the empty mapping.
const yaml::Node* item_field(const yaml::Node* mapping, std::string_view key);

// The field as a YAML text (tags and aliases looked through), or none: absent, not
// a scalar, or a plain null, boolean or number.
std::optional<std::string> item_text(const yaml::Node* value);

// The field as a YAML boolean (tags looked through), or none.
std::optional<bool> item_bool(const yaml::Node* value);

// The items of `sequence` that are YAML texts, in order; the others are dropped.
std::vector<std::string> sequence_texts(const yaml::Node& sequence);

// `texts` as a value to write: a block sequence, `[]` when empty.
yaml::Value text_sequence(const std::vector<std::string>& texts);

}  // namespace veltrix::model
