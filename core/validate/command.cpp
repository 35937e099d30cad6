/*
 * Collects a command's findings in one list; its name is judged from the id alone, with no `name`
 * field required as for an agent.
 */
#include "core/validate/command.hpp"

#include "core/validate/fields.hpp"

namespace veltrix::validate {

Findings validate_command(const model::ArtifactId& id, const model::Command& command) {
  Findings findings;
  check_id_name(findings, id);
  require_field(findings, "description", command.description);
  check_tags(findings, command.tags);
  check_category(findings, command.extra);
  check_body_not_empty(findings, command.body);
  return findings;
}

}  // namespace veltrix::validate
