// Front-matter records of every markdown kind: what each YAML text reads as, shown
// by the canonical text it is written back as, or by the exact failure text.
#include <gtest/gtest.h>

#include <string>

#include "core/model/agent.hpp"
#include "core/model/command.hpp"
#include "core/model/content.hpp"
#include "core/model/prompt.hpp"
#include "core/model/skill.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::model {
namespace {

using veltrix::testing::Succeeds;

struct Case {
  std::string_view yaml;
  std::string_view result;  // the written text, or "error: " and the failure
};

template <class R>
std::string round_trip(std::string_view yaml) {
  auto record = R::from_yaml_str(yaml);
  if (!record) return "error: " + record.error();
  auto written = record->to_yaml_string();
  if (!written) return "write error: " + written.error();
  // The written text reads back to the same record.
  auto again = R::from_yaml_str(*written);
  EXPECT_THAT(again, Succeeds());
  if (again) {
    EXPECT_TRUE(*again == *record) << *written;
  }
  return *written;
}

template <class R>
void check(std::initializer_list<Case> cases) {
  for (const auto& [yaml, result] : cases) {
    SCOPED_TRACE(yaml);
    EXPECT_EQ(round_trip<R>(yaml), result);
  }
}

// Rules shared by every record, shown on agents.
TEST(YamlRecords, SharedKeyRules) {
  check<Agent>({
      {"", "error: missing field `name`"},
      {"# only a comment\n", "error: missing field `name`"},
      {"---\n", "error: missing field `name`"},
      {"name: a\n", "error: missing field `description`"},
      {"Name: x\ndescription: d\n", "error: missing field `name`"},
      {"name: a\nname: b\ndescription: d\n", "error: duplicate field `name`"},
      {"model:\nmodel: x\nname: a\ndescription: d\n", "error: duplicate field `model`"},
      {"- a\n", "error: invalid type: sequence, expected struct Agent at line 1 column 1"},
      {"just text\n", "error: invalid type: string \"just text\", expected struct Agent at line 1 column 1"},
      {"''\n", "error: invalid type: string \"\", expected struct Agent at line 1 column 1"},
      {"[a]: b\nname: a\ndescription: d\n",
       "error: invalid type: sequence, expected field identifier at line 1 column 1"},
      {"name: [a]\ndescription: d\n", "error: invalid type: sequence, expected a string at line 1 column 7"},
      {"name: {a: 1}\ndescription: d\n", "error: invalid type: map, expected a string at line 1 column 7"},
      {"name: a\ndescription: d\nfeatured: true\nfeatured: false\n",
       "error: duplicate entry with key \"featured\""},
      {"name: a\ndescription: d\nx: !include y\n",
       "error: untagged and internally tagged enums do not support enum input"},
      {"name: a\ndescription: d\nx: {k: 1, k: 2}\n", "error: duplicate entry with key \"k\""},
      {"name: a: b\ndescription: d\n",
       "error: mapping values are not allowed in this context at line 1 column 8"},
      {"name: a\ndescription: d\n---\nname: b\n",
       "error: the text holds more than one YAML document at line 3 column 1"},
      // Exact, case-sensitive keys; undeclared ones kept in file order after the
      // declared keys and before the tags.
      {"tags: [t]\nfoo:\nname: a\nZ: 1\ndescription: d\nallowed-tools: Read\n",
       "name: a\ndescription: d\nfoo: null\nZ: 1\nallowed-tools: Read\ntags:\n- t\n"},
      {"\"name\": a\n'description': d\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\n'': empty key\n", "name: a\ndescription: d\n'': empty key\n"},
      {"name: a\ndescription: d\n7: seven\ntrue: yes\n",
       "name: a\ndescription: d\n'7': seven\n'true': yes\n"},
      {"name: a\ndescription: d\nn: 123\ns: '123'\nz: 007\nf: 1.50\nl: [1, 'a', ~]\n",
       "name: a\ndescription: d\nn: 123\ns: '123'\nz: '007'\nf: 1.5\nl:\n- 1\n- a\n- null\n"},
      {"name: &n a\ndescription: *n\nx: &m {k: v}\ny: *m\n",
       "name: a\ndescription: a\nx:\n  k: v\ny:\n  k: v\n"},
  });
}

TEST(YamlRecords, ValueKindsOfDeclaredFields) {
  check<Agent>({
      {"name: 123\ndescription: true\n", "name: '123'\ndescription: 'true'\n"},
      {"name: ~\ndescription:\n", "name: '~'\ndescription: ''\n"},
      {"name: |\n  two\n  lines\ndescription: >\n  folded\n  text\n",
       "name: |\n  two\n  lines\ndescription: |\n  folded text\n"},
      {"name: a\ndescription: d\nmodel:\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\nmodel: ~\ncolor: null\ntools: NULL\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\nmodel: Null\ncolor: !!null x\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\nmodel: \"~\"\ncolor: 'null'\ntools: ''\n",
       "name: a\ndescription: d\ntools: ''\nmodel: '~'\ncolor: 'null'\n"},
      {"name: a\ndescription: d\ntools: Read, Grep\ncolor: Magenta\n",
       "name: a\ndescription: d\ntools: Read, Grep\ncolor: Magenta\n"},
      {"name: a\ndescription: d\ntools: [Read, Grep]\n",
       "error: invalid type: sequence, expected a string at line 3 column 8"},
      {"name: a\ndescription: d\ntags:\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\ntags: []\n", "name: a\ndescription: d\n"},
      {"name: a\ndescription: d\ntags: [b, 3, 'c']\n", "name: a\ndescription: d\ntags:\n- b\n- '3'\n- c\n"},
      {"name: a\ndescription: d\ntags: ~\n",
       "error: invalid type: null, expected a sequence at line 3 column 7"},
      {"name: a\ndescription: d\ntags: one\n",
       "error: invalid type: string \"one\", expected a sequence at line 3 column 7"},
      {"name: a\ndescription: d\ntags: a, b\n",
       "error: invalid type: string \"a, b\", expected a sequence at line 3 column 7"},
      {"name: a\ndescription: d\ntags: {a: 1}\n",
       "error: invalid type: map, expected a sequence at line 3 column 7"},
      {"name: a\ndescription: d\ntags: [[a]]\n",
       "error: invalid type: sequence, expected a string at line 3 column 8"},
  });
}

TEST(YamlRecords, Skill) {
  check<Skill>({
      {"description: d\n", "error: missing field `name`"},
      {"name: s\n", "error: missing field `description`"},
      {"name: s\ndisable-model-invocation: true\ndescription: d\n",
       "name: s\ndescription: d\ndisable-model-invocation: true\n"},
      {"model: opus\nallowed-tools: Read, Bash(git:*)\ndescription: d\nname: s\ntags: [x]\n",
       "name: s\ndescription: d\nallowed-tools: Read, Bash(git:*)\nmodel: opus\ntags:\n- x\n"},
      {"name: s\ndescription: d\nargument-hint: x\ntools: y\n",
       "name: s\ndescription: d\nargument-hint: x\ntools: y\n"},
      {"name: s\nname: t\ndescription: d\n", "error: duplicate field `name`"},
  });
}

TEST(YamlRecords, Command) {
  check<Command>({
      {"", "error: missing field `description`"},
      {"description: x\n", "description: x\n"},
      {"name: n\nargument-hint: '<file>'\ndescription: x\nmodel: m\nallowed-tools: Read\n",
       "description: x\nallowed-tools: Read\nmodel: m\nargument-hint: <file>\nname: n\n"},
      {"description: x\nargument-hint: '[pr-number]'\n", "description: x\nargument-hint: '[pr-number]'\n"},
  });
}

TEST(YamlRecords, Content) {
  check<Content>({
      {"title: t\ndescription: d\n", "error: missing field `slug`"},
      {"slug: s\ndescription: d\n", "error: missing field `title`"},
      {"slug: s\ntitle: t\n", "error: missing field `description`"},
      {"slug: s\ntitle: 2024\ndescription:\n", "slug: s\ntitle: '2024'\ndescription: ''\n"},
      {"slug: s\ntitle: t\ndescription: d\ntype: simple\n", "slug: s\ntitle: t\ndescription: d\n"},
      {"slug: s\ntitle: t\ndescription: d\ntags: [a]\ntype: xml\ncontext: ctx\nfeatured: true\n",
       "slug: s\ntitle: t\ndescription: d\ncontext: ctx\ntype: xml\nfeatured: true\ntags:\n- a\n"},
      {"slug: s\ntitle: t\ndescription: d\ntype: XML\n",
       "error: unknown variant `XML`, expected `simple` or `xml`"},
      {"slug: s\ntitle: t\ndescription: d\ntype: Xml\n",
       "error: unknown variant `Xml`, expected `simple` or `xml`"},
      {"slug: s\ntitle: t\ndescription: d\ntype:\n", "error: unknown variant ``, expected `simple` or `xml`"},
      {"slug: s\ntitle: t\ndescription: d\ntype: ~\n", "error: unknown variant `~`, expected `simple` or `xml`"},
      {"slug: s\ntitle: t\ndescription: d\ntype: [xml]\n",
       "error: invalid type: sequence, expected `simple` or `xml` at line 4 column 7"},
      {"slug: s\ntitle: t\ndescription: d\ncontext: ~\n", "slug: s\ntitle: t\ndescription: d\n"},
      {"slug: s\ntitle: t\ndescription: d\ncontext_ref: c\nname: n\n",
       "slug: s\ntitle: t\ndescription: d\ncontext_ref: c\nname: n\n"},
      {"Slug: s\ntitle: t\ndescription: d\n", "error: missing field `slug`"},
      {"slug:\nslug: s\ntitle: t\ndescription: d\n", "error: duplicate field `slug`"},
  });
}

TEST(YamlRecords, Prompt) {
  check<Prompt>({
      {"", "error: missing field `slug`"},
      {"- slug\n", "error: invalid type: sequence, expected struct Prompt at line 1 column 1"},
      {"featured: true\ncategory: docs\ndraft: false\nslug: p\ntitle: t\ndescription: d\ncontext: c\n",
       "slug: p\ntitle: t\ndescription: d\ncontext: c\nfeatured: true\ncategory: docs\ndraft: false\n"},
      {"slug: p\ntitle: t\ndescription: d\ntype: xml\n", "slug: p\ntitle: t\ndescription: d\ntype: xml\n"},
      {"slug: p\ntitle: 'Use: this'\ndescription: d\ntags: [a, b]\n",
       "slug: p\ntitle: 'Use: this'\ndescription: d\ntags:\n- a\n- b\n"},
  });
}

TEST(YamlRecords, ExtraKeepsValuesAndKeyTexts) {
  auto prompt = Prompt::from_yaml_str(
      "slug: p\ntitle: t\ndescription: d\nfeatured: true\ncategory: docs\ndraft: false\n7: seven\n");
  ASSERT_TRUE(prompt.has_value()) << prompt.error();
  ASSERT_EQ(prompt->extra.size(), 4u);
  EXPECT_EQ(prompt->extra[0].key, yaml::Value("featured"));
  EXPECT_EQ(prompt->extra[0].value, yaml::Value(true));
  EXPECT_EQ(prompt->extra[1].value, yaml::Value("docs"));
  EXPECT_EQ(prompt->extra[2].value, yaml::Value(false));
  EXPECT_EQ(prompt->extra[3].key, yaml::Value("7"));
  EXPECT_TRUE(prompt->tags.empty());
  EXPECT_EQ(prompt->context, std::nullopt);
}

TEST(YamlRecords, DeepNestingFailsInsideAnyValue) {
  std::string deep = "name: a\ndescription: d\nx: " + std::string(129, '[') + std::string(129, ']') + "\n";
  EXPECT_EQ(round_trip<Agent>(deep), "error: recursion limit exceeded");
}

}  // namespace
}  // namespace veltrix::model
