// Skills, commands, agents and memories: validated from their files, without a corpus.
#include <gtest/gtest.h>

#include <string>

#include "core/parser/markdown.hpp"
#include "core/validate/agent.hpp"
#include "core/validate/command.hpp"
#include "core/validate/memory.hpp"
#include "core/validate/skill.hpp"
#include "finding_lines.hpp"

namespace veltrix::validate {
namespace {

using model::ArtifactId;
using testing::Lines;
using testing::lines;

// Shared by the artifact ids below; these tests vary the slug, the sub-path and the file text,
// never the context.
const auto kGlobal = model::context_scope::Context::global();

// The list is compared whole and in order, so a new check in the validator must be given its place
// here. A name of one space counts as missing just like the empty description, and a body of blank
// lines counts as empty. The tag `AB` breaks two rules and yields two findings, so the first
// doesn't hide the second.
TEST(ValidateSkill, ChecksInOrder) {
  const auto skill = read_skill("---\nname: ' '\ndescription: ''\ntags: [AB]\ncategory: x\n---\n\n  \n");
  // Reading has to succeed despite the bad values: they are for the validator to report, and the
  // dereference below needs a result.
  ASSERT_TRUE(skill) << skill.error().message();
  EXPECT_EQ(lines(validate_skill(ArtifactId{ArtifactId::Skill{kGlobal, "My_Skill"}}, *skill)),
            (Lines{
                "hard InvalidSlug @field slug: slug \"My_Skill\" must be kebab-case (lowercase, digits, dashes)",
                "hard MissingRequiredField @field name: the `name` field is required",
                "hard MissingRequiredField @field description: the `description` field is required",
                "hard InvalidTag @field tags: tag \"AB\" must be kebab-case (lowercase, digits, dashes)",
                "hard TagTooShort @field tags: tag \"AB\" must be at least 3 characters (found 2)",
                "hard CategoryTooShort @field category: category \"x\" must be at least 2 characters (found 1)",
                "soft EmptyBody @artifact: the body is empty",
            }));
}

TEST(ValidateCommand, ChecksInOrder) {
  // A list where a string belongs still reads without error and surfaces only as InvalidCategory.
  // The body has text, so no soft finding follows.
  const auto command = read_command("---\ndescription: ' '\ncategory: [a]\n---\n\nRun it.\n");
  ASSERT_TRUE(command) << command.error().message();
  EXPECT_EQ(lines(validate_command(ArtifactId{ArtifactId::Command{kGlobal, "deploy"}}, *command)),
            (Lines{
                "hard MissingRequiredField @field description: the `description` field is required",
                "hard InvalidCategory @field category: category must be a kebab-case string (lowercase, "
                "digits, dashes)",
            }));
}

TEST(ValidateAgent, ChecksInOrder) {
  // Each tag is well formed by itself, so only their number is reported. `Red` fails because
  // colors are matched with their case, and nothing after the closing fence means an empty body.
  const auto agent = read_agent("---\nname: ''\ndescription: d\ncolor: Red\ntags: [one, two, three]\n---\n");
  ASSERT_TRUE(agent) << agent.error().message();
  EXPECT_EQ(lines(validate_agent(ArtifactId{ArtifactId::Agent{kGlobal, "reviewer"}}, *agent)),
            (Lines{
                "hard MissingRequiredField @field name: the `name` field is required",
                "hard TooManyTags @field tags: at most 2 tags are allowed (found 3)",
                "hard InvalidAgentColor @field color: color \"Red\" must be one of: red, blue, green, yellow, "
                "purple, orange, pink, cyan",
                "soft EmptyBody @artifact: the body is empty",
            }));
}

// No tags are given, so this also shows that they are optional for an agent.
TEST(ValidateAgent, CleanAgentHasNoFindings) {
  const auto agent = read_agent("---\nname: Reviewer\ndescription: d\ncolor: red\n---\n\nReview.\n");
  ASSERT_TRUE(agent) << agent.error().message();
  EXPECT_TRUE(validate_agent(ArtifactId{ArtifactId::Agent{kGlobal, "reviewer"}}, *agent).empty());
}

// A self-import is a line that holds `@AGENTS.md` and nothing else once the spaces around it and a
// leading byte order mark are dropped. A lone CR ends a line too, and letter case matters. An
// empty sub-path is valid, but an empty level or `..` inside one is not.
TEST(ValidateMemory, SubPathBodyAndSelfImport) {
  struct Case {
    std::string_view name;
    std::string subpath;
    std::string_view text;
    Lines expected;
  };
  // The message doesn't depend on the sub-path, so one string serves each case. In the last case
  // it comes second, after the sub-path finding, which doesn't stop the text from being checked.
  const std::string self = "hard MemoryImportsItself @artifact: The memory would import itself";
  const Case cases[] = {
      {"plain", "", "# Notes\n", {}},
      {"import line with spaces", "team", "intro\r\n   @AGENTS.md  \r\nmore", {self}},
      {"import after a lone CR", "", "intro\r@AGENTS.md", {self}},
      {"import with a BOM", "", "\xEF\xBB\xBF@AGENTS.md\n", {self}},
      {"import followed by words", "", "@AGENTS.md and more\n", {}},
      {"other letter case", "", "@agents.md\n", {}},
      {"empty", "", "\n \n", {"soft EmptyBody @artifact: the body is empty"}},
      {"empty level", "a//b", "x",
       {"hard InvalidSlug @field path: memory path \"a//b\" is not a valid sub-path"}},
      {"parent level and self import", "a/..", "@AGENTS.md",
       {"hard InvalidSlug @field path: memory path \"a/..\" is not a valid sub-path", self}},
  };
  for (const auto& [name, subpath, text, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lines(validate_memory(ArtifactId{ArtifactId::Memory{kGlobal, subpath}}, text)), expected);
  }
}

}  // namespace
}  // namespace veltrix::validate
