#pragma once
// The agent file that the Antigravity agent reads: markdown whose front matter holds
// only the name, the description and the tools under Antigravity's own names.
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::providers::antigravity_agent {

// The Antigravity name of a tool, compared exactly: Read, Glob, Grep, Write, Edit,
// Bash, WebFetch and WebSearch have names of their own; any other name (Bash(git
// status) included) stays as it is.
std::string_view antigravity_tool_name(std::string_view tool);

// The agent's comma-separated `tools` text as Antigravity tool names, in order,
// repeats kept. Commas inside parentheses belong to their piece; pieces are trimmed
// of white space and empty ones dropped.
std::vector<std::string> split_tools(std::string_view tools);

}  // namespace veltrix::providers::antigravity_agent
