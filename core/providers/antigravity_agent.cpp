/*
 * Turns a stored agent file into the markdown that Antigravity reads. convert_agent parses the
 * text and hands the agent to convert_read_agent, which checks it, translates its tools through
 * split_tools, renders the front matter and puts the body after it. Each step returns an expected,
 * so the first failure ends the conversion and becomes one alternative of ConvertError.
 */
#include "core/providers/antigravity_agent.hpp"

#include <array>
#include <utility>

#include "core/parser/markdown.hpp"
#include "core/yaml/emitter.hpp"
#include "core/yaml/value.hpp"
#include "platform/unicode.hpp"

namespace veltrix::providers::antigravity_agent {

std::string_view antigravity_tool_name(std::string_view tool) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kNames = {{
      {"Read", "view_file"},
      {"Glob", "find_by_name"},
      {"Grep", "grep_search"},
      {"Write", "write_to_file"},
      {"Edit", "replace_file_content"},
      {"Bash", "run_command"},
      {"WebFetch", "read_url_content"},
      {"WebSearch", "search_web"},
  }};
  for (const auto& [ours, theirs] : kNames) {
    if (tool == ours) return theirs;
  }
  // The returned view is either a literal from the table or the caller's own text, so for an
  // unlisted name it lives only as long as that text.
  return tool;
}

std::vector<std::string> split_tools(std::string_view tools) {
  std::vector<std::string> names;
  const auto add_piece = [&](std::string_view piece) {
    // Trimming comes before the lookup because names are compared exactly: " Grep" would otherwise
    // miss the table.
    piece = platform::trim_white_space(piece);
    if (!piece.empty()) names.emplace_back(antigravity_tool_name(piece));
  };
  std::size_t depth = 0;
  std::size_t piece_start = 0;
  // A comma splits only at depth 0. "Read, Bash(git add, git commit)" gives "view_file" and
  // "Bash(git add, git commit)". After an unclosed parenthesis the rest of the text is one piece.
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const char c = tools[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // depth is unsigned, so a stray ")" at depth 0 must not lower it: it would wrap to a huge
      // value and no later comma would split.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      add_piece(tools.substr(piece_start, i - piece_start));
      piece_start = i + 1;
    }
  }
  // The last piece has no comma after it. With a trailing comma piece_start equals the size, which
  // substr accepts, and the empty piece is dropped.
  add_piece(tools.substr(piece_start));
  return names;
}

std::expected<std::string, std::string> AgentFrontMatter::to_yaml_string() const {
  yaml::Mapping mapping;
  mapping.append("name", name);
  mapping.append("description", description);
  if (tools) mapping.append("tools", yaml::Sequence(tools->begin(), tools->end()));
  return yaml::emit(yaml::Value(std::move(mapping)));
}

std::string to_string(const ConvertError& error) {
  struct Text {
    std::string operator()(const Parse& parse) const { return providers::to_string(parse); }
    std::string operator()(const HardValidation& hard) const { return providers::to_string(hard); }
    std::string operator()(const YamlRender& render) const {
      return "YAML render failed: " + render.message;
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
  AgentFrontMatter front_matter{agent->name, agent->description, std::nullopt};
  // An agent without tools leaves the key out, while a tools text of only commas or spaces still
  // writes an empty sequence.
  if (agent->tools) front_matter.tools = split_tools(*agent->tools);
  std::expected<std::string, std::string> yaml = front_matter.to_yaml_string();
  if (!yaml) return std::unexpected(YamlRender{std::move(yaml.error())});
  std::string file;
  // The 9 counts the markers: 4 characters for the opening one with its newline, 5 for the closing
  // one with two.
  file.reserve(yaml->size() + agent->body.size() + 9);
  file += "---\n";
  file += *yaml;
  file += "---\n\n";
  file += agent->body;
  return file;
}

}  // namespace veltrix::providers::antigravity_agent
