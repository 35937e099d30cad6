#pragma once
// The commit messages a publication writes when the user gave none: one per file
// change and one per rename, built from the artifact's kind and display name.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::create {

// The kind name ("content", "prompt", "flow", "context", "skill", "command", "agent",
// "memory") and the display name: the slug, a skill's, command's or agent's own name,
// a memory's sub-path or "AGENTS.md" for the root memory.
std::pair<std::string_view, std::string> artifact_label(const veltrix::model::ArtifactId& id);

// The message of one file change, `verb` 0 create, 1 update, 2 delete: "<Verb> <kind>:
// <name>" for an artifact; for a path-only file "<Verb> memory metadata", "… workflow-type
// denylist", "… workflow type: <slug>", "… origins: <slug>", and "… categories registry"
// for any other path.
std::string auto_message(int verb, const std::optional<veltrix::model::ArtifactId>& id,
                         std::string_view relative_path);

// "Rename <old kind>: <old name> → <new name>".
std::string auto_rename_message(const veltrix::model::ArtifactId& old_id, const veltrix::model::ArtifactId& new_id);

}  // namespace veltrix_lib::pr::create
