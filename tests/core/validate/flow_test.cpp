// The flow validator: its own checks (context requirement, visible_when, input_ref
// blocks, {{input.X}} placeholders) and the order of every step.
#include "core/validate/flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "bench/corpus_generator.hpp"
#include "finding_lines.hpp"
#include "support/cpu_time.hpp"

namespace veltrix::validate {
namespace {

using testing::Lines;
using testing::lines;

// The check uses EXPECT_TRUE because gtest's ASSERT macros return void and cannot stand in a
// function that returns a value. The streamed flow.error() is evaluated just when the check fails.
// YAML that does not parse yields empty Lines, so a test that expects no findings still fails,
// through the recorded check.
Lines flow_findings(std::string_view yaml, const resolve::Corpus& corpus = {}) {
  auto flow = model::Flow::from_yaml_str(yaml);
  EXPECT_TRUE(flow) << flow.error() << "\n" << yaml;
  return flow ? lines(validate_flow(*flow, corpus)) : Lines{};
}

// Each fragment lands directly under its key and must bring its own newlines: items start with "-
// " in the first column, an empty list is "  []\n". The header takes whole lines, such as
// "context_ref: global\n".
std::string flow_yaml(std::string_view header, std::string_view inputs, std::string_view body) {
  return "slug: f\ntitle: F\ndescription: d\n" + std::string(header) + "inputs:\n" + std::string(inputs) +
         "body:\n" + std::string(body);
}

const std::string kNeedsContext =
    "hard ContextRefRequired @field context_ref: the body uses {{context.X}} placeholders, so `context_ref` is "
    "required";

// Each row runs twice, without and with a context_ref, and just the kNeedsContext line is counted.
// Other findings do not matter here: the last row reads the undeclared {{input.a}}, which has a
// finding of its own.
TEST(ValidateFlow, ContextRequirement) {
  struct Case {
    std::string_view name;
    std::string_view inputs;
    std::string_view body;
    bool needs;
  };
  // A ref block's slug counts when the placeholder is the whole slug apart from blanks, so '
  // {{context.p}} ' needs a context and 'a{{context.p}}' does not. Select, simple_content and
  // xml_filter inputs count through their lists or defaults; the default of a text input does not.
  const Case cases[] = {
      {"rich text placeholders, once however many",
       "  []\n",
       "- {type: rich_text, content: '{{context.a}}'}\n- {type: rich_text, content: 'x {{ context.b }}'}\n", true},
      {"ref block slug", "  []\n", "- {type: prompt_ref, slug: ' {{context.p}} '}\n", true},
      {"ref block slug with text around", "  []\n", "- {type: content_ref, slug: 'a{{context.p}}'}\n", false},
      {"select options text", "- {name: s, type: select, options: '{{context.l}}'}\n", "  []\n", true},
      {"select default", "- {name: s, type: select, options: [a], default: '{{context.d}}'}\n", "  []\n", true},
      {"simple_content from text", "- {name: s, type: simple_content, from: '{{context.l}}'}\n", "  []\n", true},
      {"simple_content default", "- {name: s, type: simple_content, from: [a], default: '{{context.d}}'}\n",
       "  []\n", true},
      {"xml_filter from", "- {name: s, type: xml_filter, from: '{{context.c}}'}\n", "  []\n", true},
      {"text default is not checked", "- {name: s, type: text, default: '{{context.d}}'}\n", "  []\n", false},
      {"input placeholders only", "  []\n", "- {type: rich_text, content: '{{input.a}}'}\n", false},
  };
  for (const auto& [name, inputs, body, needs] : cases) {
    SCOPED_TRACE(name);
    const Lines found = flow_findings(flow_yaml("", inputs, body));
    // A count, not mere presence: the first row has placeholders in two blocks and must still give
    // a single line.
    EXPECT_EQ(std::ranges::count(found, kNeedsContext), needs ? 1 : 0);
    const Lines bound = flow_findings(flow_yaml("context_ref: global\n", inputs, body));
    EXPECT_EQ(std::ranges::count(bound, kNeedsContext), 0);
  }
}

// A target must be declared and boolean, and both misses share one message: words is declared as
// text, gone is not declared at all. Block 0 shows that equals: false is accepted. Block 1's own
// placeholder names a declared input, so it adds no second finding.
TEST(ValidateFlow, VisibleWhenNeedsADeclaredBoolean) {
  EXPECT_EQ(flow_findings(flow_yaml("", "- {name: on, type: boolean}\n- {name: words, type: text}\n",
                                    "- {type: rich_text, content: a, visible_when: {input: on, equals: false}}\n"
                                    "- {type: rich_text, content: '{{input.words}}', visible_when: {input: words}}\n"
                                    "- {type: rich_text, content: c, visible_when: {input: gone}}\n")),
            (Lines{"hard VisibleWhenInvalid @block 1: block visible_when targets \"words\", which is not a "
                   "declared boolean input",
                   "hard VisibleWhenInvalid @block 2: block visible_when targets \"gone\", which is not a declared "
                   "boolean input"}));
}

// The input_ref of block 1 is reported ahead of the placeholders of block 0, so the two checks run
// as separate passes. Within a block, repeats collapse and names keep the order of first use: b,
// a, c, b gives b then c, as a is declared. Block 3 reports b again, because the collapsing is per
// block.
TEST(ValidateFlow, InputRefsThenPlaceholders) {
  EXPECT_EQ(flow_findings(flow_yaml("", "- {name: a, type: text}\n",
                                    "- {type: rich_text, content: '{{input.b}} {{input.a}} {{input.c}} {{input.b}}'}\n"
                                    "- {type: input_ref, input: z}\n"
                                    "- {type: input_ref, input: a}\n"
                                    "- {type: rich_text, content: '{{input.b}}'}\n")),
            (Lines{"hard BrokenInputRef @block 1: input_ref targets undeclared input \"z\"",
                   "hard UndeclaredInputPlaceholder @block 0: {{input.b}} is not declared",
                   "hard UndeclaredInputPlaceholder @block 0: {{input.c}} is not declared",
                   "hard UndeclaredInputPlaceholder @block 3: {{input.b}} is not declared"}));
}

TEST(ValidateFlow, EveryStepInOrder) {
  // The prompt embeds itself, so the flow's prompt_ref to it resolves and adds nothing but the
  // cycle finding.
  resolve::Corpus corpus = bench::corpus_of({bench::generated_prompt("loop", {"loop"})});
  // The context key is the soft tag and does not satisfy the context requirement, so {{context.l}}
  // still brings kNeedsContext. Category Q breaks two rules and gets two findings, form before
  // length. The blank first block brings no EmptyBody, since other blocks follow it.
  const std::string yaml =
      "slug: Bad\ntitle: ''\ndescription: d\ncontext: nowhere\ntags: [x]\ncategory: Q\n"
      "inputs:\n- {name: sel, type: select, options: '{{context.l}}'}\n"
      "body:\n"
      "- {type: rich_text, content: ' ', visible_when: {input: sel}}\n"
      "- {type: rich_text, content: '{{input.nope}}'}\n"
      "- {type: input_ref, input: gone}\n"
      "- {type: prompt_ref, slug: loop}\n";
  EXPECT_EQ(flow_findings(yaml, corpus),
            (Lines{
                "hard InvalidSlug @field slug: slug \"Bad\" must be kebab-case (lowercase, digits, dashes)",
                "hard MissingRequiredField @field title: the `title` field is required",
                "hard TagTooShort @field tags: tag \"x\" must be at least 3 characters (found 1)",
                "hard InvalidCategory @field category: category \"Q\" must be kebab-case (lowercase, digits, dashes)",
                "hard CategoryTooShort @field category: category \"Q\" must be at least 2 characters (found 1)",
                kNeedsContext,
                "hard VisibleWhenInvalid @block 0: block visible_when targets \"sel\", which is not a declared "
                "boolean input",
                "soft SelectContextListBroken @input sel#0: the context list for {{context.l}} is missing or not a "
                "list",
                "soft BrokenContextSoftTag @field context: context soft tag target \"nowhere\" not found",
                "hard BrokenInputRef @block 2: input_ref targets undeclared input \"gone\"",
                "hard UndeclaredInputPlaceholder @block 1: {{input.nope}} is not declared",
                "hard EmbeddingCycle @artifact: embedding cycle: loop \u2192 loop \u2190 cycle closes here. "
                "[loop,loop]",
            }));
}

TEST(ValidateFlow, EmptyBodyIsAWarning) {
  EXPECT_EQ(flow_findings(flow_yaml("", "  []\n", "  []\n")),
            Lines{"soft EmptyBody @artifact: the body has no content"});
}

// Each distinct unresolved placeholder is kept once however many there are; a
// body this large validates in linear time (the bound is on the thread's CPU time, which
// a loaded machine does not stretch as it does the wall clock).
TEST(ValidateFlow, AHundredThousandDistinctPlaceholders) {
  constexpr std::size_t kDistinct = 100'000;
  std::string text;
  for (std::size_t i = 0; i < kDistinct; ++i) {
    // One counter feeds both prefixes, so the names are distinct: input.i0, context.c1, input.i2
    // and so on, 50,000 of each kind.
    const std::string name = (i % 2 == 0 ? "input.i" : "context.c") + std::to_string(i);
    text += "{{" + name + "}} {{ " + name + " }}\n";  // each twice
  }
  model::FlowBlock block;
  block.payload = std::move(text);
  // The members are filled by position, so this list depends on their order in model::Flow. The
  // context.c placeholders add no finding to the count checked below.
  const model::Flow flow{"f", "F", "d", "global", std::nullopt, {}, {block}, {}, {}};
  // The clock starts once the text and the flow are built and stops before lines() formats the
  // findings, so neither is part of the measured time.
  const auto start = veltrix::testing::thread_cpu_time();
  const Findings findings = validate_flow(flow, resolve::Corpus{});
  const auto took = veltrix::testing::thread_cpu_time() - start;
  EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                           << " ms";
  const Lines found = lines(findings);
  // An ASSERT, because front() and back() are undefined on an empty list. Half of 100,000 names
  // are inputs, the last of them for i = 99,998.
  ASSERT_EQ(found.size(), kDistinct / 2);
  EXPECT_EQ(found.front(), "hard UndeclaredInputPlaceholder @block 0: {{input.i0}} is not declared");
  EXPECT_EQ(found.back(), "hard UndeclaredInputPlaceholder @block 0: {{input.i99998}} is not declared");
}

}  // namespace
}  // namespace veltrix::validate
