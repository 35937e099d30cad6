#pragma once
// Splitting text into lines, as git prints them and as hand-edited files hold them. Pure.
#include <string_view>
#include <vector>

namespace veltrix {

// The lines of `text`, each ended by LF with one CR before it dropped; a last line
// without LF counts, the empty piece after a final LF does not. Views into `text`.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace veltrix
