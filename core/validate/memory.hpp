#pragma once
// Validation of a memory file (an AGENTS.md under a context's memories/).
#include <string_view>

#include "core/model/artifact_id.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of the memory `id` whose file holds `text`, in the order of the
// checks: the sub-path, an empty text, a line that imports the memory itself.
// Needs no other artifact; never fails.
Findings validate_memory(const model::ArtifactId& id, std::string_view text);

// True when some line of `text` (line endings normalised) is exactly "@AGENTS.md"
// once trimmed: the agent tool would load the file into itself.
bool has_agents_md_import_line(std::string_view text);

}  // namespace veltrix::validate
