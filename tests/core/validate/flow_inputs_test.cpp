// The checks of a flow's declared inputs, one input type or rule per case.
#include "core/validate/flow_inputs.hpp"

#include <gtest/gtest.h>

#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "finding_lines.hpp"

namespace veltrix::validate {
namespace {

using testing::Lines;
using testing::lines;

// The shared data behind the cases: a context "team" with one value of each type that matters, and
// an XML content "rules". The key "twice" is there on purpose with two types, scalar first and
// list second, to show which entry wins a lookup.
resolve::Corpus sample_corpus() {
  resolve::Corpus corpus;
  auto context = parser::parse_context_values(
      "slug: team\ntitle: T\ndescription: d\nvalues:\n"
      "- {key: tone, type: scalar, value: dry}\n"
      "- {key: tones, type: list, value: [dry, warm]}\n"
      "- {key: docs, type: list-of-slug-ref, value: [rules]}\n"
      "- {key: lead, type: slug-ref, value: rules}\n"
      "- {key: twice, type: scalar, value: a}\n"
      "- {key: twice, type: list, value: [a]}\n");
  // The error is read only when the expectation fails, because the streamed part of a gtest
  // assertion is not evaluated otherwise.
  EXPECT_TRUE(context) << context.error().message();
  corpus.insert_context(std::move(*context));
  // The body has two groups, so the tag paths that exist are a, a.x, b and b.c. The xml_filter
  // cases are built on these four.
  auto rules = read_content(
      "---\nslug: rules\ntitle: R\ndescription: d\ntype: xml\n---\n\n"
      "<a><x>1</x></a>\n<b><c>2</c></b>\n");
  EXPECT_TRUE(rules) << rules.error().message();
  corpus.insert_content(std::move(*rules));
  return corpus;
}

// The default body refers to input x, so cases about other rules do not pick up an extra
// UnusedInput finding.
constexpr std::string_view kUsesX = "- {type: input_ref, input: x}\n";

// Builds a whole flow from YAML fragments and returns what check_flow_inputs alone reports. The
// header defaults to the context "team"; passing an empty header gives a flow without an active
// context.
Lines input_findings(std::string_view inputs, std::string_view body = kUsesX,
                     std::string_view header = "context_ref: team\n") {
  // The fragments are joined as they are, so each must end with a newline and suit the key it
  // follows. An empty body, for example, is passed as an indented [].
  const std::string yaml = "slug: f\ntitle: F\ndescription: d\n" + std::string(header) + "inputs:\n" +
                           std::string(inputs) + "body:\n" + std::string(body);
  auto flow = model::Flow::from_yaml_str(yaml);
  // The YAML is printed next to the parser's error, since the text is assembled here and appears
  // nowhere as a whole.
  EXPECT_TRUE(flow) << flow.error() << "\n" << yaml;
  Findings findings;
  if (flow) check_flow_inputs(findings, *flow, sample_corpus());
  return lines(findings);
}

// The number behind # is the position in the list of inputs, which tells inputs of the same name
// apart. As with tags, the first declaration is fine and each later one is a duplicate, so three
// "topic" give findings at 1 and 2.
TEST(FlowInputNames, EmptyInvalidDuplicate) {
  EXPECT_EQ(input_findings("- {name: topic, type: text}\n- {name: topic, type: text}\n- {name: topic, type: text}\n",
                           "- {type: rich_text, content: '{{input.topic}}'}\n"),
            (Lines{"hard InputNameDuplicate @input topic#1: input name \"topic\" is declared more than once",
                   "hard InputNameDuplicate @input topic#2: input name \"topic\" is declared more than once"}));
  // A missing name and an empty one are the same error. Nameless inputs are neither duplicates of
  // each other nor reported as unused, while "Topic" is still checked for use because the default
  // body refers only to x.
  EXPECT_EQ(input_findings("- {name: Topic, type: text}\n- {name: '', type: text}\n- {type: boolean}\n"),
            (Lines{"hard InputNameInvalid @input Topic#0: input name \"Topic\" must match ^[a-z][a-z0-9_]*$",
                   "soft UnusedInput @input Topic#0: input \"Topic\" is referenced by no block",
                   "hard InputNameEmpty @input #1: an input name is required",
                   "hard InputNameEmpty @input #2: an input name is required"}));
  // An invalid name that repeats is both; the type checks still run.
  EXPECT_EQ(input_findings("- {name: X, type: select}\n- {name: X, type: text}\n",
                           "- {type: input_ref, input: X}\n"),
            (Lines{"hard InputNameInvalid @input X#0: input name \"X\" must match ^[a-z][a-z0-9_]*$",
                   "hard SelectNoOptions @input X#0: a select input needs at least one option",
                   "hard InputNameInvalid @input X#1: input name \"X\" must match ^[a-z][a-z0-9_]*$",
                   "hard InputNameDuplicate @input X#1: input name \"X\" is declared more than once"}));
}

// An input is used by an input_ref, by a placeholder in rich text (spaces inside the braces are
// fine) or by a visible_when condition. A placeholder in the slug of a reference block does not
// count, and {{context.x}} names a context value, not the input x.
TEST(FlowInputUse, WhatCountsAsAUse) {
  struct Case {
    std::string_view name;
    std::string_view body;
    bool used;
  };
  const Case cases[] = {
      {"input_ref", "- {type: input_ref, input: x}\n", true},
      {"rich text placeholder", "- {type: rich_text, content: 'a {{ input.x }} b'}\n", true},
      {"visible_when only", "- {type: rich_text, content: a, visible_when: {input: x, equals: false}}\n", true},
      {"ref block slug", "- {type: content_ref, slug: '{{input.x}}'}\n", false},
      {"context placeholder of the name", "- {type: rich_text, content: '{{context.x}}'}\n", false},
      {"no blocks", "  []\n", false},
  };
  for (const auto& [name, body, used] : cases) {
    SCOPED_TRACE(name);
    const Lines expected = used ? Lines{} : Lines{"soft UnusedInput @input x#0: input \"x\" is referenced by no block"};
    // The input is a boolean because that type needs no options or source, which leaves
    // UnusedInput as the one finding that can differ between the rows.
    EXPECT_EQ(input_findings("- {name: x, type: boolean}\n", body), expected);
  }
}

// Options that are absent or an empty list are a hard error. Options given as a single context
// placeholder are looked up in the active context, and a failed lookup is only soft, with the same
// message whether the key, the context or the list type is missing.
TEST(FlowInputSelect, OptionsForms) {
  const std::string broken_tone =
      "soft SelectContextListBroken @input x#0: the context list for {{context.tone}} is missing or not a list";
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string_view header;
    Lines expected;
  };
  // Spaces around and inside the placeholder are accepted, and a list of slugs serves as well as a
  // plain list. For "twice" the first entry is a scalar, so the lookup fails although a list
  // follows under the same key. Text that is not exactly one context placeholder, such as two
  // placeholders in a row, gives no finding.
  const Case cases[] = {
      {"absent", "{name: x, type: select}", "context_ref: team\n",
       {"hard SelectNoOptions @input x#0: a select input needs at least one option"}},
      {"empty list", "{name: x, type: select, options: []}", "context_ref: team\n",
       {"hard SelectNoOptions @input x#0: a select input needs at least one option"}},
      {"inline list", "{name: x, type: select, options: [a]}", "context_ref: team\n", {}},
      {"scalar value", "{name: x, type: select, options: '{{context.tone}}'}", "context_ref: team\n", {broken_tone}},
      {"list value", "{name: x, type: select, options: ' {{ context.tones }} '}", "context_ref: team\n", {}},
      {"slug list value", "{name: x, type: select, options: '{{context.docs}}'}", "context_ref: team\n", {}},
      {"first entry of a key decides", "{name: x, type: select, options: '{{context.twice}}'}", "context_ref: team\n",
       {"soft SelectContextListBroken @input x#0: the context list for {{context.twice}} is missing or not a list"}},
      {"missing key", "{name: x, type: select, options: '{{context.nokey}}'}", "context_ref: team\n",
       {"soft SelectContextListBroken @input x#0: the context list for {{context.nokey}} is missing or not a list"}},
      {"no context_ref", "{name: x, type: select, options: '{{context.tones}}'}", "",
       {"soft SelectContextListBroken @input x#0: the context list for {{context.tones}} is missing or not a "
        "list"}},
      {"context_ref to nothing", "{name: x, type: select, options: '{{context.tones}}'}", "context_ref: gone\n",
       {"soft SelectContextListBroken @input x#0: the context list for {{context.tones}} is missing or not a "
        "list"}},
      {"input placeholder", "{name: x, type: select, options: '{{input.y}}'}", "context_ref: team\n", {}},
      {"plain text", "{name: x, type: select, options: 'a, b'}", "context_ref: team\n", {}},
      {"two placeholders", "{name: x, type: select, options: '{{context.tone}}{{context.tone}}'}",
       "context_ref: team\n", {}},
  };
  for (const auto& [name, input, header, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(input_findings("- " + std::string(input) + "\n", kUsesX, header), expected);
  }
}

// Stricter than select in two ways: a failed context lookup is hard, and the value must be a list
// of slug references. The plain list "tones" is good enough for select options but fails here.
TEST(FlowInputSimpleContent, FromForms) {
  // The message repeats the source as it was written, including spaces inside the braces, so each
  // case passes its own spelling.
  const auto broken = [](std::string_view from) {
    return "hard SimpleContentContextListBroken @input x#0: " + std::string(from) +
           " does not resolve to a list-of-slug-ref on the active context";
  };
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string_view header;
    Lines expected;
  };
  // An absent source and an empty list share a code but have different messages. The slug
  // "nothing" does not exist in the corpus and still passes, because this check does not look up
  // inline slugs.
  const Case cases[] = {
      {"absent", "{name: x, type: simple_content}", "context_ref: team\n",
       {"hard SimpleContentNoSource @input x#0: a simple_content input needs a `from` source"}},
      {"empty list", "{name: x, type: simple_content, from: []}", "context_ref: team\n",
       {"hard SimpleContentNoSource @input x#0: a simple_content input needs at least one slug"}},
      {"inline slugs are not looked up here", "{name: x, type: simple_content, from: [nothing]}",
       "context_ref: team\n", {}},
      {"slug list", "{name: x, type: simple_content, from: '{{context.docs}}'}", "context_ref: team\n", {}},
      {"plain list", "{name: x, type: simple_content, from: '{{context.tones}}'}", "context_ref: team\n",
       {broken("{{context.tones}}")}},
      {"missing key", "{name: x, type: simple_content, from: '{{ context.nokey }}'}", "context_ref: team\n",
       {broken("{{ context.nokey }}")}},
      {"no active context", "{name: x, type: simple_content, from: '{{context.docs}}'}", "",
       {broken("{{context.docs}}")}},
      {"plain text", "{name: x, type: simple_content, from: docs}", "context_ref: team\n", {}},
  };
  for (const auto& [name, input, header, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(input_findings("- " + std::string(input) + "\n", kUsesX, header), expected);
  }
}

// The source is settled first. When it is absent or not found, that is the only finding, and the
// default [zz] is not judged. With a context placeholder as the source, neither default nor scope
// is checked. An input placeholder is not resolved but taken literally as a slug, and so is not
// found.
TEST(FlowInputXmlFilter, SourceDefaultAndScope) {
  const std::string partial =
      "soft XmlFilterDefaultPartial @input x#0: the default tag selection includes paths absent from the source";
  const std::string scope =
      "soft XmlFilterScopeInvalid @input x#0: the xml_filter scope names groups absent from the source, or its "
      "default selects outside the scope";
  struct Case {
    std::string_view name;
    std::string_view input;
    Lines expected;
  };
  // With "rules" as the source, a default may name a group or a path inside it, such as a or a.x.
  // The scope [a, c] passes although c occurs only inside b, so a scope name need not be a
  // top-level group. The default [zz] with scope [a] breaks both rules, since zz is absent and
  // also outside a, and the partial finding comes first. An empty scope sets no limit at all.
  const Case cases[] = {
      {"no source", "{name: x, type: xml_filter, default: [zz]}",
       {"hard XmlFilterNoSource @input x#0: an xml_filter input needs a `from` source"}},
      {"context source", "{name: x, type: xml_filter, from: '{{context.lead}}', default: [zz], scope: [zz]}", {}},
      {"input placeholder is a slug", "{name: x, type: xml_filter, from: '{{input.doc}}'}",
       {"hard XmlFilterSourceBroken @input x#0: xml_filter source content \"{{input.doc}}\" not found"}},
      {"missing source", "{name: x, type: xml_filter, from: nope, default: [zz]}",
       {"hard XmlFilterSourceBroken @input x#0: xml_filter source content \"nope\" not found"}},
      {"found", "{name: x, type: xml_filter, from: rules}", {}},
      {"default present", "{name: x, type: xml_filter, from: rules, default: [a, a.x, b.c]}", {}},
      {"default partly absent", "{name: x, type: xml_filter, from: rules, default: [a, zz, b.zz]}", {partial}},
      {"scope of present groups", "{name: x, type: xml_filter, from: rules, default: [a.x], scope: [a, c]}", {}},
      {"scope names an absent group", "{name: x, type: xml_filter, from: rules, scope: [a, zz]}", {scope}},
      {"default outside the scope", "{name: x, type: xml_filter, from: rules, default: [b.c], scope: [a]}", {scope}},
      {"both", "{name: x, type: xml_filter, from: rules, default: [zz], scope: [a]}", {partial, scope}},
      {"empty scope is not checked", "{name: x, type: xml_filter, from: rules, default: [b], scope: []}", {}},
  };
  for (const auto& [name, input, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(input_findings("- " + std::string(input) + "\n"), expected);
  }
}

// Findings are grouped by input, not by rule: all three for A come before the one for b. Within an
// input the order is name, type, then use. The body refers to b, so b gets just its type finding.
TEST(FlowInputOrder, NameTypeThenUnusedPerInput) {
  EXPECT_EQ(input_findings("- {name: A, type: select}\n- {name: b, type: simple_content, from: []}\n",
                           "- {type: rich_text, content: '{{input.b}}'}\n"),
            (Lines{"hard InputNameInvalid @input A#0: input name \"A\" must match ^[a-z][a-z0-9_]*$",
                   "hard SelectNoOptions @input A#0: a select input needs at least one option",
                   "soft UnusedInput @input A#0: input \"A\" is referenced by no block",
                   "hard SimpleContentNoSource @input b#1: a simple_content input needs at least one slug"}));
}

}  // namespace
}  // namespace veltrix::validate
