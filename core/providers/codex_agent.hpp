#pragma once
// The agent file that Codex reads: a TOML document of exactly three string keys,
// made from a stored agent file.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/artifact_id.hpp"
#include "core/providers/agent_source.hpp"

namespace veltrix::providers::codex_agent {

struct CodexAgentToml {
  std::string name;
  std::string description;
  std::string developer_instructions;

  // `name`, `description` and `developer_instructions`, in this order, each as
  // `key = "value"` on a line of its own. Fails with the TOML writer's message.
  std::expected<std::string, std::string> to_toml_string() const;
};

// True when `name`, trimmed of white space and with ASCII letters in lowercase, is
// one of the names Codex keeps for its own agents: "default", "worker", "explorer".
bool is_builtin_agent_name(std::string_view name);

// The agent's `name` is a Codex built-in name; `name` as written.
struct BuiltinName {
  std::string name;
  friend bool operator==(const BuiltinName&, const BuiltinName&) = default;
};

// The TOML writer failed; its message.
struct TomlRender {
  std::string message;
  friend bool operator==(const TomlRender&, const TomlRender&) = default;
};

using ConvertError = std::variant<Parse, HardValidation, BuiltinName, TomlRender>;

// The text shown for a refusal, such as "agent name `Explorer` is a Codex built-in
// and cannot be deployed" or "TOML render failed: <message>".
std::string to_string(const ConvertError& error);

// The Codex agent file for the stored agent file `text` of `id`: its `name`,
// `description` and body as `developer_instructions`. Refuses, in this order of
// checks, a file that does not read, an agent with hard findings, a built-in name,
// and a failed render; a refusal gives no partial text.
std::expected<std::string, ConvertError> convert_agent(const model::ArtifactId& id,
                                                       std::string_view text);

// The same for the agent `agent` already read from the file of `id`: the checks after
// the reading, in the same order.
std::expected<std::string, ConvertError> convert_read_agent(const model::ArtifactId& id, model::Agent agent);

}  // namespace veltrix::providers::codex_agent
