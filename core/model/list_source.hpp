#pragma once
// Readers of input fields that a flow may write as one text or as a list of texts.
// Neither fails: a value of the wrong kind gives the field's empty form.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/yaml/node.hpp"

namespace veltrix::model {

// The `options` of a select input or the `from` of a simple_content input: an
// inline list of texts, or one text (a placeholder naming a context list).
using ListSource = std::variant<std::vector<std::string>, std::string>;

// A sequence gives the inline list of its items that are YAML texts (a tagged or
// aliased item counts as what it stands for, other items are dropped); a YAML text
// gives the one-text form; anything else, a sequence or text carrying a custom tag
// included, gives none.
std::optional<ListSource> list_source_from_yaml_value(const yaml::Node& value);

// The `accept` of a file input, the `default` and `scope` of an xml_filter input: a
// YAML text gives a one-item list, a sequence its items that are YAML texts; any
// other value, a tagged one included, gives the empty list.
std::vector<std::string> text_list_from_yaml_value(const yaml::Node& value);

}  // namespace veltrix::model
