#pragma once
// Validation of a skill's SKILL.md against the rules of its kind.
#include "core/model/artifact_id.hpp"
#include "core/model/skill.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of the skill `id` read as `skill` (body included), in the order of
// the checks: the name in the path, `name`, `description`, tags, category, body.
// Needs no other artifact; never fails.
Findings validate_skill(const model::ArtifactId& id, const model::Skill& skill);

}  // namespace veltrix::validate
