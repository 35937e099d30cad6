#pragma once
// Whether a memory file's whole text is the one-line link "@AGENTS.md", the form that
// legacy `CLAUDE.md` memories took when they only pointed at their `AGENTS.md`. Pure.
#include <string_view>

namespace veltrix {

// False unless `bytes` are valid UTF-8; otherwise true when, after a leading byte-order
// mark is dropped, line endings (CR LF, lone CR) are made LF and white space is trimmed
// at both ends, exactly "@AGENTS.md" remains (letter case significant).
bool is_agents_md_pointer(std::string_view bytes);

}  // namespace veltrix
