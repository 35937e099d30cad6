#pragma once
// Which deployable artifact a file of a context belongs to. For now this knows the
// memories only, as far as the draft redeployment of memory metadata needs it; the
// scan of every deployable kind replaces it.
#include <optional>
#include <string_view>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::sync::scan {

// The memory of `context` ("global" for the built-in context, else a slug) that the
// context-relative path `relative` is the file of: "memories/AGENTS.md" is the root
// memory, "memories/<sub-path>/AGENTS.md" the one with that non-empty sub-path; none
// for any other path. The texts are taken as they are: whether the identity is a safe
// path is `ArtifactId::checked_disk_path`'s question.
std::optional<veltrix::model::ArtifactId> classify_source_path(std::string_view context, std::string_view relative);

}  // namespace veltrix_lib::sync::scan
