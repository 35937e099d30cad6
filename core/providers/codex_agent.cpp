/*
 * Turns a stored agent file into the TOML document that Codex reads. convert_agent parses the text
 * and passes the agent to convert_read_agent, which checks it, refuses reserved names and renders
 * three string entries. The first failure ends the conversion and is returned as one alternative
 * of ConvertError.
 */
#include "core/providers/codex_agent.hpp"

#include <fmt/format.h>

#include "core/parser/markdown.hpp"
#include "core/providers/agent_name_collisions.hpp"
#include "core/toml/writer.hpp"

namespace veltrix::providers::codex_agent {

std::expected<std::string, std::string> CodexAgentToml::to_toml_string() const {
  std::string document;
  // The order of this list is the order of the keys in the file. The views point into this
  // object's members, so no text is copied here.
  for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"name", name},
                                   {"description", description},
                                   {"developer_instructions", developer_instructions}}) {
    // On failure only the writer's message is returned; entries already appended go away with the
    // local document.
    if (auto written = toml::append_string_entry(document, key, value); !written) {
      return std::unexpected(written.error());
    }
  }
  return document;
}

bool is_builtin_agent_name(std::string_view name) {
  // Comparing the folded key makes " Worker " match "worker", so the literals below must stay in
  // lowercase.
  const std::string key = agent_name_key(name);
  return key == "default" || key == "worker" || key == "explorer";
}

std::string to_string(const ConvertError& error) {
  struct Text {
    std::string operator()(const Parse& parse) const { return providers::to_string(parse); }
    std::string operator()(const HardValidation& hard) const { return providers::to_string(hard); }
    std::string operator()(const BuiltinName& builtin) const {
      return fmt::format("agent name `{}` is a Codex built-in and cannot be deployed", builtin.name);
    }
    std::string operator()(const TomlRender& render) const {
      return "TOML render failed: " + render.message;
    }
  };
  return std::visit(Text{}, error);
}

std::expected<std::string, ConvertError> convert_agent(const model::ArtifactId& id,
                                                       std::string_view text) {
  std::expected<model::Agent, parser::FrontmatterError> agent = read_agent(text);
  if (!agent) return std::unexpected(Parse{agent.error().message()});
  return convert_read_agent(id, std::move(*agent));
}

std::expected<std::string, ConvertError> convert_read_agent(const model::ArtifactId& id, model::Agent read) {
  std::expected<model::Agent, ConvertError> agent = agent_to_convert<ConvertError>(id, std::move(read));
  if (!agent) return std::unexpected(std::move(agent.error()));
  // This follows the general checks, so hard findings are reported before a reserved name, and it
  // must precede the moves below, which empty the name.
  if (is_builtin_agent_name(agent->name)) return std::unexpected(BuiltinName{agent->name});
  const CodexAgentToml toml{std::move(agent->name), std::move(agent->description),
                            std::move(agent->body)};
  std::expected<std::string, std::string> rendered = toml.to_toml_string();
  if (!rendered) return std::unexpected(TomlRender{std::move(rendered.error())});
  return std::move(*rendered);
}

}  // namespace veltrix::providers::codex_agent
