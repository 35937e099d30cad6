/*
 * Runs is_agents_md_pointer over a table of byte strings, expecting true only where the exact,
 * case-sensitive link @AGENTS.md is the whole text apart from blanks around it.
 */
#include "core/agents_md_pointer.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(AgentsMdPointer, OnlyTheLinkWithBlanksAroundIt) {
  struct Case {
    std::string_view bytes;
    bool pointer;
  };
  // Lone CRs, one leading byte order mark and the Unicode space U+2003 count as blanks. A second
  // mark, a second link or a stray 0xFF byte doesn't.
  for (auto [bytes, pointer] : {Case{"@AGENTS.md", true}, Case{"@AGENTS.md\n", true}, Case{"@AGENTS.md\r\n", true},
                                Case{"\r@AGENTS.md\r", true}, Case{"\xEF\xBB\xBF@AGENTS.md", true},
                                Case{"  \t\n@AGENTS.md \n\n", true}, Case{"\xE2\x80\x83@AGENTS.md", true},
                                Case{"@agents.md", false}, Case{"@AGENTS.md x", false},
                                Case{"@AGENTS.md\n@AGENTS.md", false}, Case{"@AGENTS.md\xFF", false},
                                Case{"\xFF@AGENTS.md", false}, Case{"", false}, Case{"AGENTS.md", false},
                                Case{"\xEF\xBB\xBF\xEF\xBB\xBF@AGENTS.md", false}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(is_agents_md_pointer(bytes), pointer);
  }
}

}  // namespace
}  // namespace veltrix
