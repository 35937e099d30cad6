#pragma once
// Validation of an agent definition against the rules of its kind.
#include "core/model/agent.hpp"
#include "core/model/artifact_id.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

// The findings of the agent `id` read as `agent` (body included), in the order of
// the checks: the name in the path, `name`, `description`, tags, category, colour,
// body. Needs no other artifact; never fails.
Findings validate_agent(const model::ArtifactId& id, const model::Agent& agent);

}  // namespace veltrix::validate
