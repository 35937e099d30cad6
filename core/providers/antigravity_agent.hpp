#pragma once
// The agent file that the Antigravity agent reads: markdown whose front matter holds
// only the name, the description and the tools under Antigravity's own names.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/artifact_id.hpp"
#include "core/providers/agent_source.hpp"

namespace veltrix::providers::antigravity_agent {

struct AgentFrontMatter {
  std::string name;
  std::string description;
  std::optional<std::vector<std::string>> tools;  // none: no `tools` key

  // `name`, `description` and `tools` when present (an empty list as an empty
  // sequence), one key per line, by the YAML writer. Fails with its message.
  std::expected<std::string, std::string> to_yaml_string() const;
};

// The Antigravity name of a tool, compared exactly: Read, Glob, Grep, Write, Edit,
// Bash, WebFetch and WebSearch have names of their own; any other name (Bash(git
// status) included) stays as it is.
std::string_view antigravity_tool_name(std::string_view tool);

// The agent's comma-separated `tools` text as Antigravity tool names, in order,
// repeats kept. Commas inside parentheses belong to their piece; pieces are trimmed
// of white space and empty ones dropped.
std::vector<std::string> split_tools(std::string_view tools);

// The YAML writer failed; its message.
struct YamlRender {
  std::string message;
  friend bool operator==(const YamlRender&, const YamlRender&) = default;
};

using ConvertError = std::variant<Parse, HardValidation, YamlRender>;

// The text shown for a refusal, such as "YAML render failed: <message>".
std::string to_string(const ConvertError& error);

// The Antigravity agent file for the stored agent file `text` of `id`: "---", the
// `AgentFrontMatter`, "---", an empty line and the agent's body as it is. Refuses, in
// this order of checks, a file that does not read, an agent with hard findings and a
// failed render; a refusal gives no partial text.
std::expected<std::string, ConvertError> convert_agent(const model::ArtifactId& id,
                                                       std::string_view text);

// The same for the agent `agent` already read from the file of `id`: the checks after
// the reading, in the same order.
std::expected<std::string, ConvertError> convert_read_agent(const model::ArtifactId& id, model::Agent agent);

}  // namespace veltrix::providers::antigravity_agent
