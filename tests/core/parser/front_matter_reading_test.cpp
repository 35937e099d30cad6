#include "core/parser/front_matter_reading.hpp"

#include <gtest/gtest.h>

namespace veltrix::parser {
namespace {

using model::ArtifactKind;

std::string key_types(const FrontMatterReading& reading) {
  std::string out;
  for (const auto& key : reading.keys) {
    out += key.key + "=" + key.type + ":" + key.text + "@" + std::to_string(key.first_line) + "-" +
           std::to_string(key.last_line) + ";";
  }
  return out;
}

TEST(FrontMatterReading, TypesTextsAndLinesOfEveryKey) {
  struct Case {
    std::string_view name;
    ArtifactKind kind;
    std::string_view text;
    std::string_view keys;
  };
  const Case cases[] = {
      {"scalars as written", ArtifactKind::Command,
       "---\ndescription: D\na: +12\nb: 0x1F\nc: 1e3\nd: 1.10\ne: null\nf: ~\ng: true\nh: '1'\n---\n",
       "description=text:D@2-2;a=integer:+12@3-3;b=integer:0x1F@4-4;c=float:1e3@5-5;d=float:1.10@6-6;"
       "e=null:null@7-7;f=null:~@8-8;g=boolean:true@9-9;h=text:1@10-10;"},
      {"after a byte-order mark, a folded text and a block list", ArtifactKind::Skill,
       "\xEF\xBB\xBF---\nname: a\ndescription: >\n  one\n  two\ntags:\n  - 2024\n  - python\n---\nBody\n",
       "name=text:a@2-2;description=text:one two\n@3-5;tags=list:@6-8;"},
      {"a value read only repaired", ArtifactKind::Command, "---\ndescription: Use: this\nmodel: m\n---\n",
       "description=text:Use: this@2-2;model=text:m@3-3;"},
      {"a flow's whole text", ArtifactKind::Flow, "slug: f\ntitle: T\n", "slug=text:f@1-1;title=text:T@2-2;"},
  };
  for (const auto& [name, kind, text, keys] : cases) {
    SCOPED_TRACE(name);
    auto reading = read_front_matter(kind, text);
    EXPECT_TRUE(reading.found);
    EXPECT_EQ(key_types(reading), keys);
  }
  EXPECT_EQ(read_front_matter(ArtifactKind::Skill, cases[1].text).rewrite, std::nullopt);
  // This mark belongs to the reading, not to a key: it tells that the top-level map itself is
  // written in braces.
  EXPECT_EQ(read_front_matter(ArtifactKind::Command, "---\n{description: D}\n---\n").rewrite, "flowMap");
  // A list or map in `[…]` or `{…}` goes to block style at an entry's edit; a block one, an
  // empty one or a scalar has only the changed entries written.
  auto layouts = read_front_matter(ArtifactKind::Flow,
                                   "inputs: [{name: a, type: text}]\nbody:\n- type: rich_text\nvalues: {}\nmeta: {a: 1}\nslug: f\n");
  std::vector<std::optional<std::string>> rewrites;
  for (const auto& key : layouts.keys) rewrites.push_back(key.rewrite);
  EXPECT_EQ(rewrites, (std::vector<std::optional<std::string>>{"flow", std::nullopt, std::nullopt, "flow", std::nullopt}));
  auto tags = read_front_matter(ArtifactKind::Skill, cases[1].text).keys[2].items;
  // The plain 2024 would be an integer as a value of its own, but an item keeps its written text.
  EXPECT_EQ(tags, (std::vector<std::string>{"2024", "python"}));
}

// The refusal is the save's, with the file line it names and the key on that line.
TEST(FrontMatterReading, RefusalsInTheSavesWordsWithTheirLineAndKey) {
  auto tools = read_front_matter(ArtifactKind::Command, "---\ndescription: D\nallowed-tools: [Read, Grep]\n---\n");
  ASSERT_TRUE(tools.refusal);
  EXPECT_EQ(tools.refusal->message, "YAML error: invalid type: sequence, expected a string at line 2 column 16");
  EXPECT_EQ(tools.refusal->line, 3u);
  EXPECT_EQ(tools.refusal->key, "allowed-tools");

  auto tagged = read_front_matter(ArtifactKind::Command, "---\ndescription: D\ncount: !!int abc\n---\n");
  ASSERT_TRUE(tagged.refusal);
  EXPECT_EQ(tagged.keys[1].type, "refused");

  // The literal is split before `b` because `b` is a hex digit and would be taken into the \xA8
  // escape. The three bytes encode U+2028, the line separator.
  EXPECT_TRUE(read_front_matter(ArtifactKind::Command, "---\ndescription: D\nnote: a\xE2\x80\xA8" "b\n---\n").refusal);
  EXPECT_FALSE(read_front_matter(ArtifactKind::Command, "---\ndescription: D\n---\n").refusal);

  auto none = read_front_matter(ArtifactKind::Agent, "Body only\n");
  EXPECT_FALSE(none.found);
  ASSERT_TRUE(none.refusal);
  EXPECT_EQ(none.refusal->message, "missing or unterminated `---` frontmatter fence");
  EXPECT_FALSE(read_front_matter(ArtifactKind::Memory, "# Notes\n").found);
}

}  // namespace
}  // namespace veltrix::parser
