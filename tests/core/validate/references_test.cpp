// Broken references: one finding per site, in reference order, with the kind's
// code, severity and label and the site the reference is written at.
#include "core/validate/references.hpp"

#include <gtest/gtest.h>

#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "finding_lines.hpp"

namespace veltrix::validate {
namespace {

using testing::Lines;
using testing::lines;

// On a parse failure the caller gets a default Flow, so it can run on without touching a missing
// value; the failure is already recorded by then.
model::Flow flow_of(std::string_view yaml) {
  auto flow = model::Flow::from_yaml_str(yaml);
  EXPECT_TRUE(flow) << flow.error();
  return flow.value_or(model::Flow{});
}

// The extra text goes in front of the closing "---", so it must be whole header lines, each with
// its newline, such as "context: team\n".
model::Content content_of(std::string_view slug, std::string_view extra = "") {
  auto content = read_content("---\nslug: " + std::string(slug) + "\ntitle: t\ndescription: d\n" +
                              std::string(extra) + "---\n\nbody\n");
  EXPECT_TRUE(content) << content.error().message();
  return content.value_or(model::Content{});
}

// Good and bad targets are mixed: there and here are in the test's corpus, the others are not. The
// rich_text block refers to nothing but still takes index 1, so the prompt_ref to nowhere is
// reported as block 2.
constexpr std::string_view kFlow = R"(slug: f
title: F
description: d
context_ref: missing-ctx
context: other-ctx
inputs:
- name: pick
  type: simple_content
  from: [there, gone]
  default: lost
body:
- type: content_ref
  slug: gone
- type: rich_text
  content: x
- type: prompt_ref
  slug: nowhere
- type: simple_content_ref
  slug: there
- type: prompt_ref
  slug: here
)";

// Findings follow the reference order, not the order of the YAML: body blocks first, then
// context_ref, the soft tag and the inputs. A target is not reported once overall but once per
// site: gone appears for block 0 and again for inputs.pick. The input's list comes before its
// default, so lost is last. Both context findings are soft, the content and prompt ones hard.
TEST(CheckReferences, EveryBrokenSiteInOrder) {
  resolve::Corpus corpus;
  corpus.insert_content(content_of("there"));
  // A prompt with nothing but a slug is enough, as the lookup goes by slug.
  model::Prompt here;
  here.slug = "here";
  corpus.insert_prompt(here);
  Findings findings;
  check_references(findings, resolve::flow_references(flow_of(kFlow)), corpus);
  EXPECT_EQ(lines(findings), (Lines{
                                 "hard BrokenContentRef @block 0: content_ref target \"gone\" not found",
                                 "hard BrokenPromptRef @block 2: prompt_ref target \"nowhere\" not found",
                                 "soft BrokenContextRef @field context_ref: context_ref target \"missing-ctx\" not found",
                                 "soft BrokenContextSoftTag @field context: context soft tag target \"other-ctx\" not "
                                 "found",
                                 "hard BrokenContentRef @field inputs.pick: content_ref target \"gone\" not found",
                                 "hard BrokenContentRef @field inputs.pick: content_ref target \"lost\" not found",
                             }));
}

// A slug with a context placeholder is skipped, since it has no target until a context is bound.
// An input placeholder gets no such treatment: {{input.x}} is looked up as literal text and
// reported as missing.
TEST(CheckReferences, EmptyCorpusBreaksAllButGlobal) {
  const model::Flow flow = flow_of("slug: f\ntitle: F\ndescription: d\ncontext_ref: global\ncontext: global\n"
                                   "body:\n- type: content_ref\n  slug: '{{input.x}}'\n"
                                   "- type: content_ref\n  slug: '{{context.x}}'\n");
  Findings findings;
  check_references(findings, resolve::flow_references(flow), resolve::Corpus{});
  EXPECT_EQ(lines(findings), Lines{"hard BrokenContentRef @block 0: content_ref target \"{{input.x}}\" not found"});
}

// A list value gives one finding per missing member, all at the same key: docs reports ghost and
// phantom and passes over there. The scalar tone holds the same text ghost, yet is not a reference
// and gives nothing.
TEST(CheckReferences, ContextValuesAndSoftTags) {
  const auto context = parser::parse_context_values(
      "slug: team\ntitle: T\ndescription: d\nvalues:\n"
      "- {key: lead, type: slug-ref, value: ghost}\n"
      "- {key: docs, type: list-of-slug-ref, value: [there, ghost, phantom]}\n"
      "- {key: tone, type: scalar, value: ghost}\n");
  ASSERT_TRUE(context) << context.error().message();
  resolve::Corpus corpus;
  corpus.insert_content(content_of("there"));
  // Needed by the second half of the test, where "context: team" must resolve.
  corpus.insert_context(*context);
  Findings findings;
  check_references(findings, resolve::context_references(*context), corpus);
  EXPECT_EQ(lines(findings), (Lines{
                                 "hard BrokenContextValueRef @value lead: context value target \"ghost\" not found",
                                 "hard BrokenContextValueRef @value docs: context value target \"ghost\" not found",
                                 "hard BrokenContextValueRef @value docs: context value target \"phantom\" not found",
                             }));

  // Both calls write to the same Findings: the tag team resolves and adds nothing, so the one line
  // comes from nowhere.
  Findings tagged;
  check_references(tagged, resolve::content_references(content_of("c", "context: team\n")), corpus);
  check_references(tagged, resolve::content_references(content_of("c", "context: nowhere\n")), corpus);
  EXPECT_EQ(lines(tagged), Lines{"soft BrokenContextSoftTag @field context: context soft tag target \"nowhere\" not found"});
}

}  // namespace
}  // namespace veltrix::validate
