/*
 * Runs a skill's checks one after another into a single list; none ends the run early, so several
 * faults are reported together.
 */
#include "core/validate/skill.hpp"

#include "core/validate/fields.hpp"

namespace veltrix::validate {

Findings validate_skill(const model::ArtifactId& id, const model::Skill& skill) {
  Findings findings;
  check_id_name(findings, id);
  require_field(findings, "name", skill.name);
  require_field(findings, "description", skill.description);
  check_tags(findings, skill.tags);
  check_category(findings, skill.extra);
  check_body_not_empty(findings, skill.body);
  return findings;
}

}  // namespace veltrix::validate
