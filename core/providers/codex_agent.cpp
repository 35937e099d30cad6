#include "core/providers/codex_agent.hpp"

#include "core/providers/agent_name_collisions.hpp"
#include "core/toml/writer.hpp"

namespace veltrix::providers::codex_agent {

std::expected<std::string, std::string> CodexAgentToml::to_toml_string() const {
  std::string document;
  for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"name", name},
                                   {"description", description},
                                   {"developer_instructions", developer_instructions}}) {
    if (auto written = toml::append_string_entry(document, key, value); !written) {
      return std::unexpected(written.error());
    }
  }
  return document;
}

bool is_builtin_agent_name(std::string_view name) {
  const std::string key = agent_name_key(name);
  return key == "default" || key == "worker" || key == "explorer";
}

}  // namespace veltrix::providers::codex_agent
