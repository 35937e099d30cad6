// Rendering prompts and flows: visibility, input and context values, embedded
// contents and prompts, the inline markers and the diagnostics with their blocks.
#include "core/resolve/render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "render_builders.hpp"

namespace veltrix::resolve {
namespace {

using namespace veltrix::testing::render;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using V = model::ContextValue;

// Unwraps the result for the tests below. A refused render fails the test but does not stop it:
// the caller goes on with an empty output, so its own expectations fail too instead of reading a
// missing value.
RenderOutput render(const model::Flow& flow, const Corpus& corpus, const InputValues& inputs = {},
                    const model::Context* context = nullptr) {
  auto output = render_flow(flow, corpus, inputs, context);
  // The streamed error() is evaluated only when the expectation fails, so it is not called on a
  // result that holds a value.
  EXPECT_TRUE(output.has_value()) << output.error();
  return output.value_or(RenderOutput{});
}

// The overload for prompts takes neither inputs nor a context, as render_prompt is given just the
// prompt and the corpus.
RenderOutput render(const model::Prompt& prompt, const Corpus& corpus) {
  auto output = render_prompt(prompt, corpus);
  EXPECT_TRUE(output.has_value()) << output.error();
  return output.value_or(RenderOutput{});
}

InputValues values(std::initializer_list<std::pair<std::string, InputValue>> entries) {
  InputValues made;
  for (const auto& [name, value] : entries) made.set(name, value);
  return made;
}

// The key "tone" is there twice with different values, and the tests expect "calm", so the first
// entry has to win. The slug "gone" has no content in sample_corpus(), which gives a list with one
// good and one missing reference.
model::Context team_context() {
  model::Context made;
  made.slug = "team";
  made.title = "Team";
  made.values = {{"tone", V::Scalar{"calm"}},
                 {"tags", V::List{{"a", "b"}}},
                 {"docs", V::ListOfSlugRef{{"intro", "gone"}}},
                 {"nodocs", V::ListOfSlugRef{{}}},
                 {"main", V::SlugRef{"intro"}},
                 {"tone", V::Scalar{"loud"}}};
  return made;
}

// The white space around the bodies makes trimming visible. In "tagged" a <b> is nested in another
// <b>, so an element that ended at the first closing tag would come out as <b x="y">2<b>3</b>, one
// tag short. "prose" has the XML type but no element to extract.
Corpus sample_corpus() {
  Corpus corpus;
  corpus.insert_content(content("intro", "\n  Intro text \n"));
  corpus.insert_content(content("tagged", "lead <a>1</a>\nmid <b x=\"y\">2<b>3</b></b> tail\n",
                                model::ContentType::Xml));
  corpus.insert_content(content("prose", "just prose, no tags", model::ContentType::Xml));
  return corpus;
}

// The error kinds are those that put a "[!]" marker into the text in the tests below. The warnings
// go with placeholders or values that could not be filled in, and the one info kind with an embed
// that renders to nothing.
TEST(RenderSeverity, FixedPerKind) {
  struct Case {
    DiagnosticKind kind;
    Severity severity;
  };
  const Case cases[] = {
      {BrokenContentRef{"s"}, Severity::Error},      {BrokenPromptRef{"s"}, Severity::Error},
      {BrokenInputRef{"i"}, Severity::Error},        {UnresolvedInput{"i"}, Severity::Warning},
      {UnresolvedContextKey{"k"}, Severity::Warning}, {ContextKeyWrongKind{"k", "list"}, Severity::Warning},
      {EmbeddingCycle{{"p", "p"}}, Severity::Error}, {DepthExceeded{16}, Severity::Error},
      {EmbeddedContentEmpty{"s"}, Severity::Info},
  };
  for (const auto& [kind, severity] : cases) {
    // The rows have no name, so the index of the variant's alternative tells which one failed.
    SCOPED_TRACE(kind.index());
    EXPECT_EQ(severity_of(kind), severity);
  }
}

TEST(RenderFlow, HiddenBlocksKeepTheirIndexAndLinkedBlocksAttachToTheLastVisible) {
  const auto flow_ = flow({}, {rich("A"), shown_when(rich("B"), "show", true), linked(rich("C"))});
  const RenderOutput output = render(flow_, Corpus{});
  EXPECT_EQ(output.text, "A\nC");
  EXPECT_THAT(output.spans, ElementsAre(BlockSpan{0, 0, 1}, BlockSpan{2, 1, 2}));
  EXPECT_THAT(output.diagnostics, IsEmpty());
}

// The block is visible when `equals` matches the input's bool, with anything that is not a bool
// read as false. The text "true" therefore hides a block that wants true and shows one that wants
// false.
TEST(RenderFlow, VisibleWhenCountsOnlyABoolValue) {
  struct Case {
    std::string_view name;
    std::optional<InputValue> value;
    bool equals;
    bool visible;
  };
  const Case cases[] = {
      {"no value, equals false", std::nullopt, false, true},
      {"no value, equals true", std::nullopt, true, false},
      {"true, equals true", InputValue{InputValue::Bool{true}}, true, true},
      {"false, equals true", InputValue{InputValue::Bool{false}}, true, false},
      {"false, equals false", InputValue{InputValue::Bool{false}}, false, true},
      {"a text counts as absent", InputValue{InputValue::Text{"true"}}, true, false},
      {"a text counts as absent, equals false", InputValue{InputValue::Text{"true"}}, false, true},
  };
  for (const auto& [name, value, equals, visible] : cases) {
    SCOPED_TRACE(name);
    InputValues inputs;
    // The flow below declares no inputs, yet the value takes effect: a visibility condition does
    // not need a declared input, unlike an input_ref block.
    if (value) inputs.set("show", *value);
    const RenderOutput output = render(flow({}, {rich("A"), shown_when(rich("B"), "show", equals)}), Corpus{}, inputs);
    EXPECT_EQ(output.text, visible ? "A\n\nB" : "A");
    EXPECT_EQ(output.spans.size(), visible ? 2u : 1u);
    EXPECT_THAT(output.diagnostics, IsEmpty());
  }
}

TEST(RenderInputRef, DeclaredValues) {
  struct Case {
    std::string_view name;
    std::optional<InputValue> value;
    bool optional_block;
    std::string text;
    std::vector<Diagnostic> diagnostics;
  };
  // Index 1, because the block under test comes after "before".
  const std::vector<Diagnostic> unresolved{diagnostic(1, UnresolvedInput{"doc"})};
  // A missing value in a plain block leaves an empty but visible block, so its separator stays and
  // the text ends in "\n\n". An optional block goes together with its separator. The diagnostic is
  // raised in both cases. The file's own last line feed is kept, so "T\nU\n" leaves a blank line
  // before the closing tag.
  const Case cases[] = {
      {"a file is wrapped in its tag lines", InputValue{InputValue::File{"T\nU\n"}}, false,
       "before\n\n<doc>\nT\nU\n\n</doc>", {}},
      {"a text as supplied", InputValue{InputValue::Text{"  padded  "}}, false, "before\n\n  padded  ", {}},
      {"xml as supplied", InputValue{InputValue::Xml{"<a>1</a>"}}, false, "before\n\n<a>1</a>", {}},
      {"content as supplied", InputValue{InputValue::Content{" body "}}, false, "before\n\n body ", {}},
      {"true", InputValue{InputValue::Bool{true}}, false, "before\n\ntrue", {}},
      {"false", InputValue{InputValue::Bool{false}}, false, "before\n\nfalse", {}},
      {"white space only is missing", InputValue{InputValue::Text{" \t\n"}}, false, "before\n\n", unresolved},
      {"white space only hides an optional block", InputValue{InputValue::File{"  "}}, true, "before", unresolved},
      {"no value", std::nullopt, false, "before\n\n", unresolved},
      {"no value, optional", std::nullopt, true, "before", unresolved},
  };
  for (const auto& [name, value, optional_block, text, diagnostics] : cases) {
    SCOPED_TRACE(name);
    InputValues inputs;
    if (value) inputs.set("doc", *value);
    const auto ref = optional_block ? optional(input_ref("doc")) : input_ref("doc");
    const RenderOutput output = render(flow({"doc"}, {rich("before"), ref}), Corpus{}, inputs);
    EXPECT_EQ(output.text, text);
    EXPECT_EQ(output.diagnostics, diagnostics);
  }
}

// An undeclared name is a broken reference, not a missing value, so supplying a value does not
// help and `optional` does not hide the marker.
TEST(RenderInputRef, UndeclaredInputShowsItsMarkerEvenWithAValue) {
  const RenderOutput output =
      render(flow({"doc"}, {optional(input_ref("other"))}), Corpus{}, values({{"other", {InputValue::Text{"x"}}}}));
  EXPECT_EQ(output.text, "[!] input_ref \"other\" not found");
  EXPECT_THAT(output.diagnostics, ElementsAre(diagnostic(0, BrokenInputRef{"other"})));
  // A prompt declares no inputs at all.
  const RenderOutput in_prompt = render(prompt("p", {input_ref("doc")}), Corpus{});
  EXPECT_EQ(in_prompt.text, "[!] input_ref \"doc\" not found");
}

// The same file value in an input_ref block would get its <doc> lines. Inside a sentence it is
// inserted bare. The spaces inside the braces do not belong to the name.
TEST(RenderRichText, AFileValueInAPlaceholderIsNotWrapped) {
  const RenderOutput output =
      render(flow({"doc"}, {rich("see {{ input.doc }}.")}), Corpus{}, values({{"doc", {InputValue::File{"T"}}}}));
  EXPECT_EQ(output.text, "see T.");
  EXPECT_THAT(output.diagnostics, IsEmpty());
}

TEST(RenderRichText, UnresolvedInputPlaceholders) {
  // "topic" appears twice to show that one block reports a name once.
  const auto body = rich("About {{input.topic}} and {{input.topic}}, {{input.other}}.");
  // Declared without a value: removed, reported once; undeclared: kept as written.
  const RenderOutput in_flow = render(flow({"topic"}, {body}), Corpus{});
  // Only the placeholder itself is cut out, so the spaces on both sides of the first one remain
  // and "About" is followed by two.
  EXPECT_EQ(in_flow.text, "About  and , {{input.other}}.");
  EXPECT_THAT(in_flow.diagnostics,
              ElementsAre(diagnostic(0, UnresolvedInput{"topic"}), diagnostic(0, UnresolvedInput{"other"})));
  // Prompts declare no inputs, so nothing is removed.
  const RenderOutput in_prompt = render(prompt("p", {body}), Corpus{});
  EXPECT_EQ(in_prompt.text, "About {{input.topic}} and {{input.topic}}, {{input.other}}.");
  // The diagnostics do not depend on whether the input is declared; only the text differs.
  EXPECT_EQ(in_prompt.diagnostics, in_flow.diagnostics);
  // An optional block disappears instead, after raising the same diagnostics.
  const RenderOutput hidden = render(flow({"topic"}, {rich("A"), optional(body)}), Corpus{});
  EXPECT_EQ(hidden.text, "A");
  EXPECT_THAT(hidden.spans, ElementsAre(BlockSpan{0, 0, 1}));
  EXPECT_THAT(hidden.diagnostics,
              ElementsAre(diagnostic(1, UnresolvedInput{"topic"}), diagnostic(1, UnresolvedInput{"other"})));
}

TEST(RenderRichText, ContextPlaceholders) {
  // Covers, in order, a scalar, a list, a kind that cannot stand in running text and an unknown
  // key. The spaces in the last one show that an unresolved placeholder is kept exactly as
  // written.
  const auto body = rich("{{context.tone}} / {{context.tags}} / {{context.docs}} / {{ context.nope }}");
  const model::Context team = team_context();
  const RenderOutput bound = render(flow({}, {body}), Corpus{}, {}, &team);
  EXPECT_EQ(bound.text, "calm / a, b / {{context.docs}} / {{ context.nope }}");
  EXPECT_THAT(bound.diagnostics, ElementsAre(diagnostic(0, ContextKeyWrongKind{"docs", "list-of-slug-ref"}),
                                             diagnostic(0, UnresolvedContextKey{"nope"})));
  // Without a context there is no entry whose kind could be wrong, so "docs" is now unresolved
  // like the others.
  const RenderOutput unbound = render(flow({}, {body}), Corpus{});
  EXPECT_EQ(unbound.text, body.payload);
  EXPECT_THAT(unbound.diagnostics,
              ElementsAre(diagnostic(0, UnresolvedContextKey{"tone"}), diagnostic(0, UnresolvedContextKey{"tags"}),
                          diagnostic(0, UnresolvedContextKey{"docs"}), diagnostic(0, UnresolvedContextKey{"nope"})));
}

TEST(RenderContentRef, Embedding) {
  struct Case {
    std::string_view name;
    model::FlowBlock block;
    std::string text;
    std::vector<Diagnostic> diagnostics;
  };
  // For "tagged", content_ref drops the loose words "lead", "mid" and "tail" and puts a blank line
  // between the two elements. simple_content_ref ignores the XML type: it keeps the whole body and
  // trims just its ends.
  const Case cases[] = {
      {"a simple content is trimmed", content_ref("intro"), "Intro text", {}},
      {"an xml content gives its top-level elements", content_ref("tagged"),
       "<a>1</a>\n\n<b x=\"y\">2<b>3</b></b>", {}},
      {"simple_content_ref trims an xml content whole", simple_ref("tagged"),
       "lead <a>1</a>\nmid <b x=\"y\">2<b>3</b></b> tail", {}},
      {"a missing content_ref", content_ref("gone"), "[!] content_ref \"gone\" not found",
       {diagnostic(0, BrokenContentRef{"gone"})}},
      {"a missing simple_content_ref, optional or not", optional(simple_ref("gone")),
       "[!] simple_content_ref \"gone\" not found", {diagnostic(0, BrokenContentRef{"gone"})}},
      {"an input placeholder is a literal slug", content_ref("{{input.topic}}"),
       "[!] content_ref \"{{input.topic}}\" not found", {diagnostic(0, BrokenContentRef{"{{input.topic}}"})}},
      {"a slug is not trimmed", content_ref(" intro"), "[!] content_ref \" intro\" not found",
       {diagnostic(0, BrokenContentRef{" intro"})}},
  };
  const Corpus corpus = sample_corpus();
  for (const auto& [name, block, text, diagnostics] : cases) {
    SCOPED_TRACE(name);
    // The value of "topic" is the slug of an existing content. If the placeholder in a slug were
    // filled in, that case would render "Intro text" instead of its marker.
    const RenderOutput output = render(flow({"topic"}, {block}), corpus, values({{"topic", {InputValue::Text{"intro"}}}}));
    EXPECT_EQ(output.text, text);
    EXPECT_EQ(output.diagnostics, diagnostics);
  }
}

TEST(RenderContentRef, AnXmlContentWithoutElementsStaysVisibleAndEmpty) {
  const RenderOutput output = render(flow({}, {rich("A"), content_ref("prose"), rich("B")}), sample_corpus());
  EXPECT_EQ(output.text, "A\n\n\n\nB");
  EXPECT_THAT(output.spans, ElementsAre(BlockSpan{0, 0, 1}, BlockSpan{1, 2, 3}, BlockSpan{2, 4, 5}));
  // An assertion that ends the test, since the next line indexes the vector.
  ASSERT_THAT(output.diagnostics, ElementsAre(diagnostic(1, EmbeddedContentEmpty{"prose"})));
  // diagnostic() takes its severity from severity_of, so the literal checks the value
  // independently.
  EXPECT_EQ(output.diagnostics[0].severity, Severity::Info);
}

TEST(RenderContentRef, SlugsFromTheBoundContext) {
  struct Case {
    std::string_view name;
    model::FlowBlock block;
    bool bound;
    std::string text;
    std::vector<Diagnostic> diagnostics;
  };
  // An empty list hides the block without `optional` and without a diagnostic, because nothing in
  // it is broken. A list with a missing slug still renders the others and puts the marker in that
  // slug's place. White space around a context placeholder is accepted, though a literal slug is
  // not trimmed; if the key stays unresolved, that white space is shown as well.
  const Case cases[] = {
      {"a list of slugs, one missing", content_ref("{{context.docs}}"), true,
       "A\n\nIntro text\n\n[!] content_ref \"gone\" not found", {diagnostic(1, BrokenContentRef{"gone"})}},
      {"an empty list hides the block", content_ref("{{context.nodocs}}"), true, "A", {}},
      {"a slug-ref", simple_ref(" {{ context.main }} "), true, "A\n\nIntro text", {}},
      {"a scalar names a slug", content_ref("{{context.tone}}"), true, "A\n\n[!] content_ref \"calm\" not found",
       {diagnostic(1, BrokenContentRef{"calm"})}},
      {"a list is the wrong kind", content_ref("{{context.tags}}"), true, "A\n\n{{context.tags}}",
       {diagnostic(1, ContextKeyWrongKind{"tags", "list"})}},
      {"no context: the slug text as written", content_ref(" {{context.docs}}"), false, "A\n\n {{context.docs}}",
       {diagnostic(1, UnresolvedContextKey{"docs"})}},
      {"no context, optional: hidden", optional(content_ref("{{context.docs}}")), false, "A",
       {diagnostic(1, UnresolvedContextKey{"docs"})}},
  };
  const Corpus corpus = sample_corpus();
  const model::Context team = team_context();
  for (const auto& [name, block, bound, text, diagnostics] : cases) {
    SCOPED_TRACE(name);
    const RenderOutput output = render(flow({}, {rich("A"), block}), corpus, {}, bound ? &team : nullptr);
    EXPECT_EQ(output.text, text);
    EXPECT_EQ(output.diagnostics, diagnostics);
  }
}

// The three pieces are "", "Intro text" and "", joined by blank lines, so the result begins and
// ends with a separator. The repeated slug is reported twice, unlike a repeated placeholder in
// rich text.
TEST(RenderContentRef, EmptyPiecesOfAListKeepTheirPlace) {
  Corpus corpus = sample_corpus();
  model::Context context;
  context.slug = "c";
  context.values = {{"docs", V::ListOfSlugRef{{"prose", "intro", "prose"}}}};
  const RenderOutput output = render(flow({}, {content_ref("{{context.docs}}")}), corpus, {}, &context);
  EXPECT_EQ(output.text, "\n\nIntro text\n\n");
  EXPECT_THAT(output.diagnostics, ElementsAre(diagnostic(0, EmbeddedContentEmpty{"prose"}),
                                              diagnostic(0, EmbeddedContentEmpty{"prose"})));
}

TEST(RenderPromptRef, EmbeddedPromptsSeeTheFlowsInputsAndContext) {
  Corpus corpus = sample_corpus();
  // This prompt declares no inputs of its own. Its placeholder and its input_ref both resolve
  // against the flow that embeds it.
  corpus.insert_prompt(prompt("inner", {rich("{{input.topic}} is {{context.tone}}"), linked(input_ref("topic")),
                                        content_ref("intro")}));
  const model::Context team = team_context();
  const RenderOutput output = render(flow({"topic"}, {rich("Start"), prompt_ref("inner"), linked(rich("End"))}),
                                     corpus, values({{"topic", {InputValue::Text{"cats"}}}}), &team);
  EXPECT_EQ(output.text, "Start\n\ncats is calm\ncats\n\nIntro text\nEnd");
  EXPECT_THAT(output.spans, ElementsAre(BlockSpan{0, 0, 1}, BlockSpan{1, 2, 6}, BlockSpan{2, 6, 7}));
  EXPECT_THAT(output.diagnostics, IsEmpty());
}

// Inside p3 the failing blocks have indexes 0 and 1. Both are reported as 2, the flow's block
// through which they were reached.
TEST(RenderPromptRef, ADiagnosticDeepInsideCarriesTheTopLevelBlock) {
  Corpus corpus;
  corpus.insert_prompt(prompt("p1", {rich("one"), prompt_ref("p2")}));
  corpus.insert_prompt(prompt("p2", {prompt_ref("p3")}));
  corpus.insert_prompt(prompt("p3", {content_ref("gone"), rich("{{input.x}}")}));
  const RenderOutput output = render(flow({}, {rich("start"), rich("more"), prompt_ref("p1")}), corpus);
  EXPECT_EQ(output.text, "start\n\nmore\n\none\n\n[!] content_ref \"gone\" not found\n\n{{input.x}}");
  EXPECT_THAT(output.diagnostics,
              ElementsAre(diagnostic(2, BrokenContentRef{"gone"}), diagnostic(2, UnresolvedInput{"x"})));
}

TEST(RenderPromptRef, MissingAndContextSlugs) {
  const model::Context team = team_context();
  Corpus corpus;
  corpus.insert_prompt(prompt("calm", {rich("Calm.")}));
  struct Case {
    std::string_view name;
    model::FlowBlock block;
    std::string text;
    std::vector<Diagnostic> diagnostics;
  };
  // prompt_ref needs a single slug, so a list is the wrong kind even when it is empty, whereas
  // content_ref accepts it. `optional` hides a block whose slug cannot be worked out from the
  // context, but not the marker for a slug that names no prompt.
  const Case cases[] = {
      {"a missing prompt", optional(prompt_ref("gone")), "[!] prompt_ref \"gone\" not found",
       {diagnostic(0, BrokenPromptRef{"gone"})}},
      {"a scalar slug", prompt_ref("{{context.tone}}"), "Calm.", {}},
      {"a list of slugs is the wrong kind", prompt_ref("{{context.docs}}"), "{{context.docs}}",
       {diagnostic(0, ContextKeyWrongKind{"docs", "list-of-slug-ref"})}},
      {"an empty list of slugs too, optional", optional(prompt_ref("{{context.nodocs}}")), "",
       {diagnostic(0, ContextKeyWrongKind{"nodocs", "list-of-slug-ref"})}},
  };
  for (const auto& [name, block, text, diagnostics] : cases) {
    SCOPED_TRACE(name);
    const RenderOutput output = render(flow({}, {block}), corpus, {}, &team);
    EXPECT_EQ(output.text, text);
    EXPECT_EQ(output.diagnostics, diagnostics);
  }
}

// The slug of the rendered prompt is already on the stack, so the very first embed closes the
// cycle, and the path has the slug at both ends.
TEST(RenderPromptRef, APromptThatEmbedsItselfIsACycle) {
  Corpus corpus;
  const model::Prompt selfie = prompt("p", {rich("Me:"), prompt_ref("p")});
  corpus.insert_prompt(selfie);
  const RenderOutput output = render(selfie, corpus);
  EXPECT_EQ(output.text, "Me:\n\n[!] prompt_ref \"p\" skipped \u2014 embedding cycle: p \u2192 p \u2190 cycle closes here.");
  ASSERT_THAT(output.diagnostics, ElementsAre(diagnostic(1, EmbeddingCycle{{"p", "p"}})));
  EXPECT_EQ(output.diagnostics[0].severity, Severity::Error);
}

TEST(RenderPromptRef, TheRenderedPromptsSlugStartsTheStack) {
  // The edited text of p renders its own blocks; q is the saved one and leads back.
  Corpus corpus;
  // This body must not show up in the first render: the way back from q is refused before the
  // saved p is expanded.
  corpus.insert_prompt(prompt("p", {rich("saved p")}));
  corpus.insert_prompt(prompt("q", {rich("q"), prompt_ref("p")}));
  const RenderOutput output = render(prompt("p", {rich("edited p"), prompt_ref("q")}), corpus);
  EXPECT_EQ(output.text,
            "edited p\n\nq\n\n[!] prompt_ref \"p\" skipped \u2014 embedding cycle: p \u2192 q \u2192 p \u2190 cycle "
            "closes here.");
  EXPECT_THAT(output.diagnostics, ElementsAre(diagnostic(1, EmbeddingCycle{{"p", "q", "p"}})));
  // A flow's stack starts empty: the same chain is only a cycle once it comes round.
  const RenderOutput from_flow = render(flow({}, {prompt_ref("q")}), corpus);
  // From the flow the path is q, then p, and the saved p embeds nothing, so no slug comes up
  // twice.
  EXPECT_EQ(from_flow.text, "q\n\nsaved p");
  EXPECT_THAT(from_flow.diagnostics, IsEmpty());
}

// c1 embeds c2 and so on; the last one says "bottom".
Corpus chain(int length, std::optional<model::FlowBlock> last = std::nullopt) {
  Corpus corpus;
  // Links each prompt to the next and leaves the last to be added below. With length 1 the loop
  // does not run, and c1 is the last prompt itself.
  for (int i = 1; i < length; ++i) {
    corpus.insert_prompt(prompt("c" + std::to_string(i), {prompt_ref("c" + std::to_string(i + 1))}));
  }
  const std::string slug = "c" + std::to_string(length);
  corpus.insert_prompt(prompt(slug, {last ? *last : rich("bottom")}));
  return corpus;
}

// Fits chain(17) alone, where c17 is the first embed past the limit.
const std::string kDepthMarker = "[!] prompt_ref \"c17\" skipped \u2014 expansion exceeded depth 16";

TEST(RenderDepth, SixteenNestedEmbedsRenderTheSeventeenthIsRefused) {
  // Pins the constant, because the chain lengths and the marker's text here are written for 16.
  EXPECT_EQ(MAX_EMBED_DEPTH, 16u);
  const RenderOutput sixteen = render(flow({}, {rich("top"), prompt_ref("c1")}), chain(16));
  EXPECT_EQ(sixteen.text, "top\n\nbottom");
  EXPECT_THAT(sixteen.diagnostics, IsEmpty());

  // c1 to c16 are expanded and c17 is refused. Each prompt in the chain holds nothing but the next
  // reference, so the marker is the only text that comes back.
  const RenderOutput seventeen = render(flow({}, {rich("top"), prompt_ref("c1")}), chain(17));
  EXPECT_EQ(seventeen.text, "top\n\n" + kDepthMarker);
  ASSERT_THAT(seventeen.diagnostics, ElementsAre(diagnostic(1, DepthExceeded{16})));
  EXPECT_EQ(seventeen.diagnostics[0].severity, Severity::Error);

  // The rendered prompt itself is not an embed.
  EXPECT_EQ(render(prompt("top", {prompt_ref("c1")}), chain(16)).text, "bottom");
  EXPECT_EQ(render(prompt("top", {prompt_ref("c1")}), chain(17)).text, kDepthMarker);
}

TEST(RenderDepth, MissingThenCycleThenDepth) {
  // A prompt missing from the corpus is missing, even when it is on the stack.
  const RenderOutput unsaved = render(prompt("draft", {prompt_ref("draft")}), Corpus{});
  EXPECT_EQ(unsaved.text, "[!] prompt_ref \"draft\" not found");
  EXPECT_THAT(unsaved.diagnostics, ElementsAre(diagnostic(0, BrokenPromptRef{"draft"})));

  // Past the depth limit, a missing prompt is still reported as missing...
  const RenderOutput missing_deep = render(flow({}, {prompt_ref("c1")}), chain(16, prompt_ref("gone")));
  // The reference sits in c16 and would be the seventeenth embed, so a depth check made first
  // would have given the depth marker.
  EXPECT_EQ(missing_deep.text, "[!] prompt_ref \"gone\" not found");
  EXPECT_THAT(missing_deep.diagnostics, ElementsAre(diagnostic(0, BrokenPromptRef{"gone"})));

  // ...and a prompt on the stack as a cycle.
  const RenderOutput cycle_deep = render(flow({}, {prompt_ref("c1")}), chain(16, prompt_ref("c1")));
  std::vector<std::string> path;
  std::string shown_path;
  // The stack holds c1 to c16 when c16 refers back to c1, so the path has 17 entries. shown_path
  // ends with an arrow, ready for the closing c1.
  for (int i = 1; i <= 16; ++i) {
    path.push_back("c" + std::to_string(i));
    shown_path += "c" + std::to_string(i) + " \u2192 ";
  }
  path.push_back("c1");
  EXPECT_EQ(cycle_deep.text,
            "[!] prompt_ref \"c1\" skipped \u2014 embedding cycle: " + shown_path + "c1 \u2190 cycle closes here.");
  EXPECT_THAT(cycle_deep.diagnostics, ElementsAre(diagnostic(0, EmbeddingCycle{path})));
}

TEST(RenderContextKeyProblem, ByTheFirstEntryOfTheKey) {
  const model::Context team = team_context();
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(context_key_problem("tags", &team), (DiagnosticKind{ContextKeyWrongKind{"tags", "list"}}));
  EXPECT_EQ(context_key_problem("docs", &team), (DiagnosticKind{ContextKeyWrongKind{"docs", "list-of-slug-ref"}}));
  // The first "tone" is a scalar, which is not a wrong kind, so the answer falls back to
  // unresolved although the key exists.
  EXPECT_EQ(context_key_problem("tone", &team), DiagnosticKind{UnresolvedContextKey{"tone"}});
  EXPECT_EQ(context_key_problem("nope", &team), DiagnosticKind{UnresolvedContextKey{"nope"}});
  EXPECT_EQ(context_key_problem("tags", nullptr), DiagnosticKind{UnresolvedContextKey{"tags"}});
}

}  // namespace
}  // namespace veltrix::resolve
