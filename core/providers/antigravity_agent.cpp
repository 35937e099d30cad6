#include "core/providers/antigravity_agent.hpp"

#include <array>
#include <utility>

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
  return tool;
}

std::vector<std::string> split_tools(std::string_view tools) {
  std::vector<std::string> names;
  const auto add_piece = [&](std::string_view piece) {
    piece = platform::trim_white_space(piece);
    if (!piece.empty()) names.emplace_back(antigravity_tool_name(piece));
  };
  std::size_t depth = 0;
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const char c = tools[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      add_piece(tools.substr(piece_start, i - piece_start));
      piece_start = i + 1;
    }
  }
  add_piece(tools.substr(piece_start));
  return names;
}

}  // namespace veltrix::providers::antigravity_agent
