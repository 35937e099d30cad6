/*
 * Runs the shared field checks over one agent, each adding to the same list, so a failed check
 * does not keep later ones from reporting.
 */
#include "core/validate/agent.hpp"

#include "core/validate/fields.hpp"

namespace veltrix::validate {

Findings validate_agent(const model::ArtifactId& id, const model::Agent& agent) {
  Findings findings;
  check_id_name(findings, id);
  require_field(findings, "name", agent.name);
  require_field(findings, "description", agent.description);
  check_tags(findings, agent.tags);
  check_category(findings, agent.extra);
  check_agent_color(findings, agent.color);
  check_body_not_empty(findings, agent.body);
  return findings;
}

}  // namespace veltrix::validate
