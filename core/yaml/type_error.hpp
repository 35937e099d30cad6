#pragma once
// The wording of the YAML reader's type failures, shared by every decoder so that
// one kind of mistake reads the same in every file.
#include <string>
#include <string_view>

#include "core/yaml/node.hpp"

namespace veltrix::yaml {

// " at line L column C".
std::string at(Mark mark);

// What a node is, as a failure names it: "sequence", "map", "string \"x\"",
// "integer `5`", "boolean `true`", "null", "floating point `1.5`".
std::string describe(const Node& node);

// "invalid type: <what was found>, expected <expected> at line L column C".
std::string type_error(const Node& found, std::string_view expected);

// `text` in double quotes with its quotes, backslashes and control characters
// escaped.
std::string quote_escaped(std::string_view text);

}  // namespace veltrix::yaml
