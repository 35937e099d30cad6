/*
 * Checks the translation of tool names for Antigravity: antigravity_tool_name maps a single name,
 * and split_tools cuts a comma-separated text into pieces and maps each one.
 */
#include "core/providers/antigravity_agent.hpp"

#include <gtest/gtest.h>

namespace veltrix::providers::antigravity_agent {
namespace {

TEST(AntigravityTools, EveryMappedNameAndOthersUnchanged) {
  struct Case {
    std::string_view ours;
    std::string_view theirs;
  };
  // The match is exact: `read` differs in case and `Bash(git status)` carries arguments, so both
  // pass through unmapped.
  for (auto [ours, theirs] : {Case{"Read", "view_file"}, Case{"Glob", "find_by_name"},
                              Case{"Grep", "grep_search"}, Case{"Write", "write_to_file"},
                              Case{"Edit", "replace_file_content"}, Case{"Bash", "run_command"},
                              Case{"WebFetch", "read_url_content"}, Case{"WebSearch", "search_web"},
                              Case{"read", "read"}, Case{"Bash(git status)", "Bash(git status)"},
                              Case{"CustomTool", "CustomTool"}}) {
    SCOPED_TRACE(ours);
    EXPECT_EQ(antigravity_tool_name(ours), theirs);
  }
}

TEST(AntigravityTools, SplitAtTopLevelCommas) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string_view tools;
    Names names;
  };
  // A comma splits only at parenthesis depth 0. In `Bash(a, b), Edit` the first comma is at depth
  // 1 and the second at depth 0, which gives two names. Pieces are trimmed before mapping, empty
  // ones are dropped and repeats are kept.
  const Case cases[] = {
      {"Read, Grep, Bash(git log:*), CustomTool",
       {"view_file", "grep_search", "Bash(git log:*)", "CustomTool"}},
      {"Bash(a, b), Edit", {"Bash(a, b)", "replace_file_content"}},
      {" , ,\t, ", {}},
      {"", {}},
      {"a), b, c", {"a)", "b", "c"}},         // a stray ")" does not go below depth 0
      {"Bash(x, Read", {"Bash(x, Read"}},     // an open "(" keeps the rest in one piece
      {"Read,Read", {"view_file", "view_file"}},
      {"\xC2\xA0Grep\xE2\x80\x83", {"grep_search"}},  // Unicode blanks are trimmed
  };
  for (const auto& [tools, names] : cases) {
    SCOPED_TRACE(tools);
    EXPECT_EQ(split_tools(tools), names);
  }
}

}  // namespace
}  // namespace veltrix::providers::antigravity_agent
