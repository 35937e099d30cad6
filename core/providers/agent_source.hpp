#pragma once
// The first steps that every agent conversion for another agent tool shares: read
// the stored agent file, then refuse an agent that has hard validation findings.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/agent.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix::providers {

// The agent file does not read; `text` is the reader's failure text.
struct Parse {
  std::string text;
  friend bool operator==(const Parse&, const Parse&) = default;
};

// The agent has hard findings; their messages, in finding order.
struct HardValidation {
  std::vector<std::string> messages;
  friend bool operator==(const HardValidation&, const HardValidation&) = default;
};

// "agent does not parse: <text>"
std::string to_string(const Parse& refusal);
// "agent fails hard validation: " and the messages joined by "; "
std::string to_string(const HardValidation& refusal);

using AgentRefusal = std::variant<Parse, HardValidation>;

// The agent in `text` (the file of `id`) with its body, when it reads and has no
// hard finding; soft findings do not stop it. A file that does not read is never
// validated.
std::expected<model::Agent, AgentRefusal> read_deployable_agent(const model::ArtifactId& id,
                                                               std::string_view text);

// The same for an agent already read from its file: its hard findings alone.
std::expected<model::Agent, AgentRefusal> deployable_agent(const model::ArtifactId& id, model::Agent agent);

// The same two, with a refusal carried over into a conversion's own error variant,
// which holds Parse and HardValidation among its alternatives.
template <class ConvertError>
std::expected<model::Agent, ConvertError> carried_refusal(std::expected<model::Agent, AgentRefusal> agent) {
  if (!agent) {
    return std::unexpected(std::visit([](auto refusal) -> ConvertError { return refusal; },
                                      std::move(agent.error())));
  }
  return std::move(*agent);
}

template <class ConvertError>
std::expected<model::Agent, ConvertError> read_agent_to_convert(const model::ArtifactId& id,
                                                                std::string_view text) {
  return carried_refusal<ConvertError>(read_deployable_agent(id, text));
}

template <class ConvertError>
std::expected<model::Agent, ConvertError> agent_to_convert(const model::ArtifactId& id, model::Agent agent) {
  return carried_refusal<ConvertError>(deployable_agent(id, std::move(agent)));
}

}  // namespace veltrix::providers
