#pragma once
// Validation of a command file against the rules of its kind.
#include "core/model/artifact_id.hpp"
#include "core/model/command.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of the command `id` read as `command` (body included), in the order
// of the checks: the name in the path, `description`, tags, category, body. Needs
// no other artifact; never fails.
Findings validate_command(const model::ArtifactId& id, const model::Command& command);

}  // namespace veltrix::validate
