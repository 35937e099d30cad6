#pragma once
// A memory's file is AGENTS.md since version 2.0 and was CLAUDE.md before, so main or
// an open pull request may still carry a memory under its legacy name.
#include <optional>
#include <string>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::memory_legacy {

// A memory's repository path with its final "AGENTS.md" written "CLAUDE.md"; none for
// every other kind.
std::optional<std::string> legacy_memory_path(const veltrix::model::ArtifactId& id);

}  // namespace veltrix_lib::pr::memory_legacy
