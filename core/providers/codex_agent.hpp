#pragma once
// The agent file that Codex reads: a TOML document of exactly three string keys,
// made from a stored agent file.
#include <expected>
#include <string>
#include <string_view>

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

}  // namespace veltrix::providers::codex_agent
