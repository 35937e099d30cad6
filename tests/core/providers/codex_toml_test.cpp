/*
 * Renders a CodexAgentToml, reads the text back with toml++ to compare the fields, and checks
 * which names is_builtin_agent_name takes as built in.
 */
#include "core/providers/codex_agent.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

namespace veltrix::providers::codex_agent {
namespace {

TEST(CodexAgentToml, ThreeKeysInOrderReadBackExactly) {
  // The fields hold quotes, a backslash, both kinds of line end, a tab and a control character,
  // each of which has to survive escaping and parsing unchanged.
  const CodexAgentToml agent{"Reviewer \"R\"", "Reviews: code\\docs",
                             "# Role\n\nBe strict.\r\n\t- \u00e9 \x01\n"};
  const std::expected<std::string, std::string> text = agent.to_toml_string();
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("name = "));
  EXPECT_NE(text->find("\ndescription = "), std::string::npos);
  EXPECT_GT(text->find("\ndeveloper_instructions = "), text->find("\ndescription = "));
  EXPECT_TRUE(text->ends_with("\n"));

  const toml::table table = toml::parse(*text);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table["name"].value<std::string>(), agent.name);
  EXPECT_EQ(table["description"].value<std::string>(), agent.description);
  EXPECT_EQ(table["developer_instructions"].value<std::string>(), agent.developer_instructions);
}

TEST(CodexAgentToml, WriterFailureIsReported) {
  // The byte C3 opens a two-byte UTF-8 sequence that is never finished, so the description is not
  // valid UTF-8 and an error comes back in place of text.
  const CodexAgentToml agent{"a", "bad \xC3", ""};
  EXPECT_FALSE(agent.to_toml_string());
}

TEST(CodexBuiltinNames, TrimmedAndAsciiFolded) {
  struct Case {
    std::string_view name;
    bool builtin;
  };
  // Only outer blanks are ignored: `work er` is not `worker`. An empty or blank name matches none.
  for (auto [name, builtin] : {Case{"default", true}, Case{"Default", true}, Case{" worker ", true},
                               Case{"EXPLORER\n", true}, Case{"", false}, Case{"  ", false},
                               Case{"explorers", false}, Case{"work er", false},
                               Case{"reviewer", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_builtin_agent_name(name), builtin);
  }
}

}  // namespace
}  // namespace veltrix::providers::codex_agent
