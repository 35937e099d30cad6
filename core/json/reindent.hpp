#pragma once
// The saved-file layout of `write_pretty` for compact text that our writer produced,
// such as a record's, whose members come in declaration order: the order is kept.
#include <string>
#include <string_view>

namespace veltrix::json {

std::string reindent_pretty(std::string_view compact);

}  // namespace veltrix::json
