/*
 * Converts agents written as front matter and a body into two provider formats: a TOML table of
 * three keys for Codex, and reduced front matter followed by the body for Antigravity. Each
 * converter gives either the text or an error, which its to_string turns into a message. Parsing
 * comes before validation, so a file that cannot be read is reported as that and nothing else. The
 * last test ties the two entry points together: read_agent followed by convert_read_agent must
 * answer as convert_agent does on the whole file.
 */
#include <string>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "core/model/artifact_id.hpp"
#include "core/parser/markdown.hpp"
#include "core/providers/antigravity_agent.hpp"
#include "core/providers/codex_agent.hpp"

namespace veltrix::providers {
namespace {

model::ArtifactId agent_id(std::string stem) {
  return {model::ArtifactId::Agent{model::context_scope::Context::global(), std::move(stem)}};
}

// front_matter must end with its own line feed, because the closing fence is appended directly:
// `name: a` without one would give `name: a---`. The empty line after the fence separates the
// parts and does not belong to the body.
std::string agent_file(std::string_view front_matter, std::string_view body) {
  return "---\n" + std::string(front_matter) + "---\n\n" + std::string(body);
}

// Holds what a conversion could spoil: a description with a colon, a tool with arguments, and a
// body with quotes, a tab and a backslash. Neither output keeps the model, color and tags.
constexpr std::string_view kReviewer =
    "---\n"
    "name: Reviewer\n"
    "description: \"Reviews code: carefully\"\n"
    "tools: Read, Grep, Bash(git log:*), CustomTool\n"
    "model: opus\n"
    "color: blue\n"
    "tags:\n"
    "- review\n"
    "---\n"
    "\n"
    "You review \"diffs\".\n"
    "\tBe kind \\ firm.\n";

TEST(CodexAgent, ExactlyNameDescriptionAndInstructions) {
  const auto text = codex_agent::convert_agent(agent_id("reviewer"), kReviewer);
  ASSERT_TRUE(text) << codex_agent::to_string(text.error());
  // The values are compared after parsing, so the test does not depend on how the writer quotes or
  // escapes them.
  const toml::table table = toml::parse(*text);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table["name"].value<std::string>(), "Reviewer");
  EXPECT_EQ(table["description"].value<std::string>(), "Reviews code: carefully");
  EXPECT_EQ(table["developer_instructions"].value<std::string>(),
            "You review \"diffs\".\n\tBe kind \\ firm.\n");
  EXPECT_TRUE(text->starts_with("name = "));
  // Key order is checked on the raw text because a toml++ table keeps its keys sorted. The leading
  // line feed makes the search match a key at the start of a line, not a word inside a value.
  EXPECT_LT(text->find("\ndescription = "), text->find("\ndeveloper_instructions = "));
}

TEST(CodexAgent, EmptyBodyGivesEmptyInstructions) {
  const auto text =
      codex_agent::convert_agent(agent_id("quiet"), agent_file("name: quiet\ndescription: d\n", ""));
  ASSERT_TRUE(text) << codex_agent::to_string(text.error());
  EXPECT_EQ(toml::parse(*text)["developer_instructions"].value<std::string>(), "");
}

TEST(CodexAgent, BuiltinNamesAreRefusedAsWritten) {
  for (std::string_view name : {"Explorer", "default", "' worker '"}) {
    SCOPED_TRACE(name);
    const std::string file =
        agent_file("name: " + std::string(name) + "\ndescription: d\n", "body\n");
    const auto text = codex_agent::convert_agent(agent_id("x"), file);
    ASSERT_FALSE(text);
    // In YAML the single quotes keep the blanks, so the name is read as ` worker `. It is refused
    // although the blanks are not part of the built-in name, and the error carries it with the
    // blanks still there.
    const std::string written = name.starts_with('\'') ? " worker " : std::string(name);
    EXPECT_EQ(text.error(), codex_agent::ConvertError(codex_agent::BuiltinName{written}));
    EXPECT_EQ(codex_agent::to_string(text.error()),
              "agent name `" + written + "` is a Codex built-in and cannot be deployed");
    EXPECT_TRUE(antigravity_agent::convert_agent(agent_id("x"), file)) << "only Codex refuses";
  }
}

TEST(AgentConversions, ParseFailuresComeFirst) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The first file has a built-in name and also lacks its closing fence; the fence is what gets
  // reported, so the name is not looked at before the file parses.
  const Case cases[] = {
      {"---\nname: default\ndescription: d\n", "agent does not parse: missing or unterminated `---` "
                                               "frontmatter fence"},
      {agent_file("description: d\n", "x"), "agent does not parse: YAML error: missing field `name`"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto codex = codex_agent::convert_agent(agent_id("a"), text);
    ASSERT_FALSE(codex);
    EXPECT_TRUE(std::holds_alternative<Parse>(codex.error()));
    EXPECT_EQ(codex_agent::to_string(codex.error()), message);
    const auto antigravity = antigravity_agent::convert_agent(agent_id("a"), text);
    ASSERT_FALSE(antigravity);
    EXPECT_TRUE(std::holds_alternative<Parse>(antigravity.error()));
    EXPECT_EQ(antigravity_agent::to_string(antigravity.error()), message);
  }
}

TEST(AgentConversions, RefusalTexts) {
  // One HardValidation value converts to the error type of either converter, and its findings are
  // joined with `; ` in their given order.
  const HardValidation hard{{"the `name` field is required", "color \"x\" must be one of: red"}};
  EXPECT_EQ(codex_agent::to_string(hard),
            "agent fails hard validation: the `name` field is required; color \"x\" must be one of: red");
  EXPECT_EQ(antigravity_agent::to_string(hard), codex_agent::to_string(hard));
  EXPECT_EQ(codex_agent::to_string(codex_agent::TomlRender{"bad"}), "TOML render failed: bad");
  EXPECT_EQ(antigravity_agent::to_string(antigravity_agent::YamlRender{"bad"}),
            "YAML render failed: bad");
}

TEST(AntigravityAgent, FrontMatterWithMappedToolsThenBody) {
  const auto text = antigravity_agent::convert_agent(agent_id("reviewer"), kReviewer);
  ASSERT_TRUE(text) << antigravity_agent::to_string(text.error());
  // The description returns in single quotes, so the quoting is the writer's and not copied from
  // the source. The comma-separated tools become a list in which Read and Grep take their mapped
  // names, while `Bash(git log:*)` is not the plain name Bash and stays as it is.
  EXPECT_EQ(*text,
            "---\n"
            "name: Reviewer\n"
            "description: 'Reviews code: carefully'\n"
            "tools:\n"
            "- view_file\n"
            "- grep_search\n"
            "- Bash(git log:*)\n"
            "- CustomTool\n"
            "---\n"
            "\n"
            "You review \"diffs\".\n"
            "\tBe kind \\ firm.\n");
}

TEST(AntigravityAgent, ToolsPresentEmptyOrAbsent) {
  struct Case {
    std::string_view front_matter;
    std::string_view expected;
  };
  // An absent tools key and one that names no tool must stay apart: commas and blanks alone give
  // `tools: []`, and no key gives no key. The comma inside `Bash(a, b)` does not split the entry.
  const Case cases[] = {
      {"name: a\ndescription: d\ntools: ' , ,'\n",
       "---\nname: a\ndescription: d\ntools: []\n---\n\nbody"},
      {"name: a\ndescription: d\n", "---\nname: a\ndescription: d\n---\n\nbody"},
      {"name: a\ndescription: d\ntools: Bash(a, b), Edit\n",
       "---\nname: a\ndescription: d\ntools:\n- Bash(a, b)\n- replace_file_content\n---\n\nbody"},
  };
  for (const auto& [front_matter, expected] : cases) {
    SCOPED_TRACE(front_matter);
    const auto text = antigravity_agent::convert_agent(agent_id("a"), agent_file(front_matter, "body"));
    ASSERT_TRUE(text) << antigravity_agent::to_string(text.error());
    EXPECT_EQ(*text, expected);
  }
}

TEST(AgentConversions, HardFindingsRefuseSoftOnesPass) {
  // A name of one blank is present, so the file parses and the name fails only in validation,
  // unlike a missing name, which is a parse error. Both findings arrive in one message, so
  // checking goes on after the first.
  const std::string invalid = agent_file("name: ' '\ndescription: d\ncolor: Teal\n", "body");
  const std::string expected =
      "agent fails hard validation: the `name` field is required; color \"Teal\" must be one of: red, blue, "
      "green, yellow, purple, orange, pink, cyan";
  const auto codex = codex_agent::convert_agent(agent_id("a"), invalid);
  ASSERT_FALSE(codex);
  EXPECT_EQ(codex_agent::to_string(codex.error()), expected);
  const auto antigravity = antigravity_agent::convert_agent(agent_id("a"), invalid);
  ASSERT_FALSE(antigravity);
  EXPECT_EQ(antigravity_agent::to_string(antigravity.error()), expected);

  // The path's name counts too; an empty body is only a warning.
  const auto bad_stem = codex_agent::convert_agent(agent_id("Bad"), agent_file("name: a\ndescription: d\n", "x"));
  ASSERT_FALSE(bad_stem);
  EXPECT_EQ(codex_agent::to_string(bad_stem.error()),
            "agent fails hard validation: slug \"Bad\" must be kebab-case (lowercase, digits, dashes)");
  EXPECT_TRUE(antigravity_agent::convert_agent(agent_id("a"), agent_file("name: a\ndescription: d\n", "")));
}

// A caller that read the agent already converts it as one that hands the file over.
TEST(AgentConversions, AnAgentReadOnceConvertsAsItsFile) {
  // All of these files parse, including those refused later, so read_agent must succeed on each.
  // They cover a full agent, an empty body, a name only Codex refuses, two hard findings and a
  // tool with arguments; the stem `Bad` adds a refusal caused by the path.
  const std::string files[] = {
      std::string(kReviewer),
      agent_file("name: quiet\ndescription: d\n", ""),
      agent_file("name: Explorer\ndescription: d\n", "body\n"),
      agent_file("name: ' '\ndescription: d\ncolor: Teal\n", "body"),
      agent_file("name: a\ndescription: d\ntools: Read, Bash(git:*)\n", "x\n"),
  };
  for (const std::string& file : files) {
    for (const char* stem : {"reviewer", "Bad"}) {
      SCOPED_TRACE(file + stem);
      const auto read = read_agent(file);
      ASSERT_TRUE(read);
      // Both answers alike: the same conversion, or the same refusal's text.
      const auto expect_same = [](const auto& from_read, const auto& from_file, const auto& text_of) {
        // A failing ASSERT leaves only this lambda, so the Antigravity comparison still runs after
        // a Codex mismatch. The error types of the two converters differ, hence text_of brings the
        // matching to_string.
        ASSERT_EQ(from_read.has_value(), from_file.has_value());
        if (from_read) {
          EXPECT_EQ(*from_read, *from_file);
        } else {
          EXPECT_EQ(text_of(from_read.error()), text_of(from_file.error()));
        }
      };
      expect_same(codex_agent::convert_read_agent(agent_id(stem), *read),
                  codex_agent::convert_agent(agent_id(stem), file),
                  [](const auto& error) { return codex_agent::to_string(error); });
      expect_same(antigravity_agent::convert_read_agent(agent_id(stem), *read),
                  antigravity_agent::convert_agent(agent_id(stem), file),
                  [](const auto& error) { return antigravity_agent::to_string(error); });
    }
  }
}

}  // namespace
}  // namespace veltrix::providers
