/*
 * Decides whether an agent may go on to conversion. A read failure becomes Parse, while an agent
 * that reads is handed to deployable_agent, so both entry points apply the same validation. The
 * to_string overloads word either refusal.
 */
#include "core/providers/agent_source.hpp"

#include "core/parser/markdown.hpp"
#include "core/validate/agent.hpp"

namespace veltrix::providers {

std::string to_string(const Parse& refusal) { return "agent does not parse: " + refusal.text; }

std::string to_string(const HardValidation& refusal) {
  std::string text = "agent fails hard validation: ";
  for (std::size_t i = 0; i < refusal.messages.size(); ++i) {
    if (i > 0) text += "; ";
    text += refusal.messages[i];
  }
  return text;
}

std::expected<model::Agent, AgentRefusal> read_deployable_agent(const model::ArtifactId& id,
                                                               std::string_view text) {
  std::expected<model::Agent, parser::FrontmatterError> agent = read_agent(text);
  if (!agent) return std::unexpected(Parse{agent.error().message()});
  return deployable_agent(id, std::move(*agent));
}

std::expected<model::Agent, AgentRefusal> deployable_agent(const model::ArtifactId& id, model::Agent agent) {
  HardValidation hard;
  for (const validate::Finding& finding : validate::validate_agent(id, agent)) {
    // The loop does not stop at the first hard finding, so the refusal lists them all.
    if (finding.severity == validate::Severity::hard) hard.messages.push_back(finding.message);
  }
  // An empty list is the sign of a pass, so a HardValidation returned here holds at least one
  // message.
  if (!hard.messages.empty()) return std::unexpected(std::move(hard));
  return agent;
}

}  // namespace veltrix::providers
