// Flow files: what each text reads as, shown by the text it is written back as, or
// by the exact failure text.
#include "core/model/flow.hpp"

#include <gtest/gtest.h>

namespace veltrix::model {
namespace {

// Gives the rewritten YAML, or the failure with a prefix that tells reading from writing. The
// second pass compares texts and not flows, so it proves that the written form is stable; what the
// first reading dropped shows up only in the expected text of a case.
std::string round_trip(std::string_view yaml) {
  auto flow = Flow::from_yaml_str(yaml);
  if (!flow) return "error: " + flow.error();
  auto written = flow->to_yaml_string();
  if (!written) return "write error: " + written.error();
  // The written text is the canonical form: it reads and writes back unchanged.
  auto again = Flow::from_yaml_str(*written);
  // Not fatal, as a function returning a value cannot use ASSERT. A failed second write becomes an
  // empty text below and so shows as a mismatch.
  EXPECT_TRUE(again.has_value()) << *written;
  if (again) {
    EXPECT_EQ(again->to_yaml_string().value_or(""), *written);
  }
  return *written;
}

// Views are enough here because the rows are built inside the call to check, and the temporaries
// from with_head live until that call ends. Rows stored in a variable first would need owned
// strings.
struct FlowCase {
  std::string_view yaml;
  std::string_view result;
};

void check(std::initializer_list<FlowCase> cases) {
  for (const auto& [yaml, result] : cases) {
    SCOPED_TRACE(yaml);
    EXPECT_EQ(round_trip(yaml), result);
  }
}

constexpr std::string_view kHead = "slug: f\ntitle: t\ndescription: d\n";

std::string with_head(std::string_view rest) { return std::string(kHead) + std::string(rest); }

// An empty file reads as a record without fields and fails on slug, while an explicit ~ fails as
// the wrong type. The same split holds for lists: a bare body key is an empty list, body: ~ is an
// error. An empty context_ref is kept, but a null context is left out. Known fields are written in
// a fixed order with the unknown ones after them, and those need not keep their input order: tags,
// draft, category come back as draft, category, tags.
TEST(FlowFiles, RecordKeys) {
  check({
      {"", "error: missing field `slug`"},
      {"~\n", "error: invalid type: null, expected struct Flow at line 1 column 1"},
      {"- a\n", "error: invalid type: sequence, expected struct Flow at line 1 column 1"},
      {"slug: f\ndescription: d\n", "error: missing field `title`"},
      {kHead, "slug: f\ntitle: t\ndescription: d\ninputs: []\nbody: []\n"},
      {"tags: [x]\ndraft: true\nslug: f\ncategory: c\ntitle: t\ndescription: d\nbody:\ninputs:\n"
       "context: c\ncontext_ref: ctx\n",
       "slug: f\ntitle: t\ndescription: d\ncontext_ref: ctx\ncontext: c\ninputs: []\nbody: []\n"
       "draft: true\ncategory: c\ntags:\n- x\n"},
      {"slug: f\ntitle: t\ndescription: d\ncontext_ref: ''\ncontext: ~\n",
       "slug: f\ntitle: t\ndescription: d\ncontext_ref: ''\ninputs: []\nbody: []\n"},
      {"slug: f\ntitle: t\ndescription: d\nbody: []\nbody: []\n", "error: duplicate field `body`"},
      {"slug: f\ntitle: t\ndescription: d\nbody: ~\n",
       "error: invalid type: null, expected a sequence at line 4 column 7"},
      {"slug: f\ntitle: t\ndescription: d\ninputs: {a: 1}\n",
       "error: invalid type: map, expected a sequence at line 4 column 9"},
  });
}

// A block must be a mapping with a known type, spelled exactly, and no key may repeat, not even
// inside visible_when. Everything else is lenient: content: 5 reads as an empty text, and a key
// that the type does not use, like slug on rich_text, is dropped.
TEST(FlowFiles, Blocks) {
  // Flags are written only when true, and the text 'true' does not count as true. A visible_when
  // that is no mapping is dropped, but a mapping is kept even if its fields are unusable: {input:
  // 3, equals: 'false'} becomes an empty input with equals true, since equals defaults to true
  // unless it is a real boolean. An alias stands for its anchored value, so *t gives prompt_ref,
  // and a tag on a string is ignored. Text that ends in a line break is written as a literal
  // block.
  check({
      {with_head("body:\n- type: Rich_Text\n"), "error: unknown block type `Rich_Text`"},
      {with_head("body:\n- type: 5\n"), "error: block is missing a string `type` field"},
      {with_head("body:\n- Type: rich_text\n"), "error: block is missing a string `type` field"},
      {with_head("body:\n-\n"), "error: block is missing a string `type` field"},
      {with_head("body:\n- text\n"),
       "error: invalid type: string \"text\", expected a YAML mapping at line 5 column 3"},
      {with_head("body:\n- [a]\n"), "error: invalid type: sequence, expected a YAML mapping at line 5 column 3"},
      {with_head("body:\n- type: rich_text\n  type: rich_text\n"), "error: duplicate entry with key \"type\""},
      {with_head("body:\n- type: rich_text\n  visible_when: {input: a, input: b}\n"),
       "error: duplicate entry with key \"input\""},
      {with_head("body:\n- type: rich_text\n- type: rich_text\n  content: 5\n  slug: s\n"),
       with_head("inputs: []\nbody:\n- type: rich_text\n  content: ''\n- type: rich_text\n  content: ''\n")},
      {with_head("body:\n- type: rich_text\n  content: \"Hello {{input.name}}\\nBye\\n\"\n"),
       with_head("inputs: []\nbody:\n- type: rich_text\n  content: |\n    Hello {{input.name}}\n    Bye\n")},
      {with_head("body:\n- optional: true\n  slug: c\n  type: content_ref\n  linked_to_prev: true\n"
                 "- type: prompt_ref\n  slug: p\n  linked_to_prev: false\n  optional: 'true'\n"
                 "- type: simple_content_ref\n  slug: s\n- type: input_ref\n  input: name\n  slug: x\n"),
       with_head("inputs: []\nbody:\n- type: content_ref\n  slug: c\n  linked_to_prev: true\n  optional: true\n"
                 "- type: prompt_ref\n  slug: p\n- type: simple_content_ref\n  slug: s\n"
                 "- type: input_ref\n  input: name\n")},
      {with_head("body:\n- type: rich_text\n  content: a\n  visible_when:\n    input: flag\n"
                 "- type: rich_text\n  content: b\n  visible_when: flag\n"
                 "- type: rich_text\n  content: c\n  visible_when: {input: 3, equals: 'false'}\n"
                 "- type: rich_text\n  content: d\n  visible_when: {equals: false}\n"),
       with_head("inputs: []\nbody:\n- type: rich_text\n  content: a\n  visible_when:\n    input: flag\n"
                 "    equals: true\n- type: rich_text\n  content: b\n- type: rich_text\n  content: c\n"
                 "  visible_when:\n    input: ''\n    equals: true\n- type: rich_text\n  content: d\n"
                 "  visible_when:\n    input: ''\n    equals: false\n")},
      {with_head("body:\n- type: &t prompt_ref\n  slug: a\n- type: *t\n  slug: !x b\n"),
       with_head("inputs: []\nbody:\n- type: prompt_ref\n  slug: a\n- type: prompt_ref\n  slug: b\n")},
  });
}

// As with blocks, a missing or unknown type fails the file and other fields of the wrong form fall
// back. A name of 5 becomes '' and a text default of 5 is left out. The plain word yes is a string
// here, so required: yes gives false, while True is a boolean. A boolean default of false is left
// out like an absent one.
TEST(FlowFiles, Inputs) {
  // Empty and absent lists are told apart for some fields only. Select options of [] are written
  // back as [], but an empty accept or scope disappears. A null xml_filter default becomes [],
  // whereas an absent one stays absent. A single string turns into a list of one for accept and
  // for that default, but options and the from of simple_content keep a string as it is, since it
  // may be a placeholder. Lists drop items that are not strings, so [a, 1, !x b] leaves a and b,
  // and a tagged list is not read as a list at all.
  check({
      {with_head("inputs:\n- name: x\n"), "error: input is missing a string `type` field"},
      {with_head("inputs:\n- name: x\n  type: date\n"), "error: unknown input type `date`"},
      {with_head("inputs:\n- type: text\n  name: 5\n  default: 5\n- name: long\n  type: long_text\n"
                 "  default: 'x'\n  required: true\n"),
       with_head("inputs:\n- name: ''\n  type: text\n  required: false\n- name: long\n  type: long_text\n"
                 "  default: x\n  required: true\nbody: []\n")},
      {with_head("inputs:\n- name: f\n  type: file\n  accept: .md\n- name: g\n  type: file\n"
                 "  accept: [.md, 5]\n- name: h\n  type: file\n  accept: []\n- name: i\n  type: file\n"
                 "  accept: 7\n"),
       with_head("inputs:\n- name: f\n  type: file\n  accept:\n  - .md\n  required: false\n- name: g\n"
                 "  type: file\n  accept:\n  - .md\n  required: false\n- name: h\n  type: file\n"
                 "  required: false\n- name: i\n  type: file\n  required: false\nbody: []\n")},
      {with_head("inputs:\n- name: s\n  type: select\n  options: '{{context.choices}}'\n  default: a\n"
                 "- name: t\n  type: select\n  options: [a, 1, !x b]\n- name: u\n  type: select\n"
                 "- name: v\n  type: select\n  options: []\n- name: w\n  type: select\n  options: !x [a]\n"),
       with_head("inputs:\n- name: s\n  type: select\n  options: '{{context.choices}}'\n  default: a\n"
                 "  required: false\n- name: t\n  type: select\n  options:\n  - a\n  - b\n"
                 "  required: false\n- name: u\n  type: select\n  required: false\n- name: v\n"
                 "  type: select\n  options: []\n  required: false\n- name: w\n  type: select\n"
                 "  required: false\nbody: []\n")},
      {with_head("inputs:\n- name: b\n  type: boolean\n  default: false\n- name: c\n  type: boolean\n"
                 "  default: 'true'\n- name: d\n  type: boolean\n  default: True\n  required: yes\n"),
       with_head("inputs:\n- name: b\n  type: boolean\n  required: false\n- name: c\n  type: boolean\n"
                 "  required: false\n- name: d\n  type: boolean\n  default: true\n  required: false\n"
                 "body: []\n")},
      {with_head("inputs:\n- name: x\n  type: xml_filter\n  from: rules\n  default: ~\n  scope: []\n"
                 "- name: y\n  type: xml_filter\n  default: rules.rule\n  scope: [rules, 4]\n"
                 "- name: z\n  type: xml_filter\n  from: 12\n"),
       with_head("inputs:\n- name: x\n  type: xml_filter\n  from: rules\n  default: []\n  required: false\n"
                 "- name: y\n  type: xml_filter\n  default:\n  - rules.rule\n  scope:\n  - rules\n"
                 "  required: false\n- name: z\n  type: xml_filter\n  required: false\nbody: []\n")},
      {with_head("inputs:\n- name: c\n  type: simple_content\n  from: '{{context.docs}}'\n  default: intro\n"
                 "- name: d\n  type: simple_content\n  from: [a, b]\n- name: e\n  type: simple_content\n"
                 "  from: 5\n  options: [x]\n"),
       with_head("inputs:\n- name: c\n  type: simple_content\n  from: '{{context.docs}}'\n  default: intro\n"
                 "  required: false\n- name: d\n  type: simple_content\n  from:\n  - a\n  - b\n"
                 "  required: false\n- name: e\n  type: simple_content\n  required: false\nbody: []\n")},
  });
}

// Checks the fields in memory, where the written text cannot show which alternative holds them.
TEST(FlowFiles, ReadsTheFieldsOfEachInputType) {
  auto flow = Flow::from_yaml_str(with_head(
      "inputs:\n- name: s\n  type: select\n  options: '{{context.list}}'\n"
      "- name: x\n  type: xml_filter\n  from: rules\n  default: [a.b]\n"));
  ASSERT_TRUE(flow.has_value()) << flow.error();
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(flow->inputs.size(), 2u);
  // std::get throws if the input holds another alternative, so this also checks that the type name
  // chose the right struct.
  const auto& select = std::get<SelectInput>(flow->inputs[0].kind);
  // The placeholder must stay a text inside the list source and not become a list with one item.
  EXPECT_EQ(select.options, std::optional<ListSource>(ListSource(std::string("{{context.list}}"))));
  const auto& filter = std::get<XmlFilterInput>(flow->inputs[1].kind);
  EXPECT_EQ(filter.from, "rules");
  EXPECT_EQ(filter.default_value, (std::vector<std::string>{"a.b"}));
  // A scope that was never given stays absent and does not turn into an empty list.
  EXPECT_EQ(filter.scope, std::nullopt);
}

}  // namespace
}  // namespace veltrix::model
