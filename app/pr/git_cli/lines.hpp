#pragma once
// Reading git's line-oriented output. Pure.
#include <string_view>
#include <vector>

namespace veltrix_lib::pr::git_cli {

// The lines of `text`, each ended by LF with one CR before it dropped; a last line
// without LF counts, the empty piece after a final LF does not. Views into `text`.
std::vector<std::string_view> output_lines(std::string_view text);

}  // namespace veltrix_lib::pr::git_cli
