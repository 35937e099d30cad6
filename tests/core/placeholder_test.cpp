/*
 * Checks how `{{input.x}}` and `{{context.x}}` are found in a text, replaced by values and
 * reported when they stay. scan_placeholders, substitute and substitute_simple each return a
 * Substitution: the resulting text, and the unresolved placeholders, one item each in order of
 * first appearance. The table tests draw their values from sample_inputs and team_context, whose
 * odd entries exist for single rows. The PlaceholderScale fixture then repeats the same rules on a
 * large text under a CPU time limit.
 */
#include "core/placeholder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/cpu_time.hpp"

namespace veltrix::placeholder {
namespace {

using resolve::InputValue;
using resolve::InputValues;

Placeholder input(std::string name) { return {Placeholder::Kind::Input, std::move(name)}; }
Placeholder context(std::string name) { return {Placeholder::Kind::Context, std::move(name)}; }

TEST(PlaceholderScan, Recognition) {
  struct Case {
    std::string_view text;
    std::vector<Placeholder> found;
  };
  // Blanks may stand just inside the braces, Unicode ones included, but not around the dot. In
  // `{{{input.a}}` the first two braces are taken as the opening and a third brace cannot start a
  // name, so nothing is found; in `{{ {{input.a}}` the second pair opens a placeholder of its own.
  const Case cases[] = {
      {"{{input.topic}}", {input("topic")}},
      {"{{ input.topic }}", {input("topic")}},
      {"{{\ninput.a\n}}", {input("a")}},
      {"{{\t\xC2\xA0input.a\xE2\x80\xA8}}", {input("a")}},  // no-break space, line separator
      {"{{context.team_1}}", {context("team_1")}},
      {"{{input. topic}}", {}},
      {"{{input .topic}}", {}},
      {"{{Input.topic}}", {}},
      {"{{input.Topic}}", {}},
      {"{{input.1a}}", {}},
      {"{{input.}}", {}},
      {"{{context.}}", {}},
      {"{{input.a b}}", {}},
      {"{{input.a-b}}", {}},
      {"{{other.x}}", {}},
      {"{{topic}}", {}},
      {"{{ {{input.a}}", {input("a")}},
      {"{{{input.a}}", {}},
      {"{{input.a}}}", {input("a")}},
      {"{{input.a", {}},
      {"{{input.a}} and {{context.b}} and {{input.a}}", {input("a"), context("b")}},
      {"{{context.a}}{{input.a}}", {context("a"), input("a")}},
      {"{{x}} {{input.b}}", {input("b")}},
      {"", {}},
  };
  for (const auto& [text, found] : cases) {
    SCOPED_TRACE(text);
    const Substitution scanned = scan_placeholders(text);
    // A scan has no values to insert, so the text must come back byte for byte.
    EXPECT_EQ(scanned.text, text);
    EXPECT_EQ(scanned.unresolved, found);
  }
}

// The entries `spaces` and `empty` are set yet count as blank, which substitute treats like a
// missing input. `nested` holds a placeholder in its own value, to show that inserted text is not
// scanned again.
InputValues sample_inputs() {
  InputValues inputs;
  inputs.set("topic", {InputValue::Text{"cats"}});
  inputs.set("padded", {InputValue::Text{"  x  "}});
  inputs.set("spaces", {InputValue::Text{"   "}});
  inputs.set("empty", {InputValue::File{""}});
  inputs.set("on", {InputValue::Bool{true}});
  inputs.set("off", {InputValue::Bool{false}});
  inputs.set("nested", {InputValue::Content{"see {{input.topic}}"}});
  inputs.set("xml", {InputValue::Xml{"<a>1</a>"}});
  return inputs;
}

// The keys `docs` and `team` occur twice, and the first entry decides even when it cannot be
// written as text: `docs` is first a ListOfSlugRef, so `{{context.docs}}` stays unresolved and
// does not fall through to `shadowed`.
model::Context team_context() {
  using V = model::ContextValue;
  return model::Context{
      .slug = "team",
      .title = "Team",
      .description = "",
      .values = {{"team", V::Scalar{"core"}},
                 {"name", V::Scalar{"{{input.topic}}"}},
                 {"tags", V::List{{"a", "b", "c"}}},
                 {"none", V::List{{}}},
                 {"docs", V::ListOfSlugRef{{"intro"}}},
                 {"ref", V::SlugRef{"intro"}},
                 {"blank", V::Scalar{""}},
                 {"docs", V::Scalar{"shadowed"}},
                 {"team", V::Scalar{"shadowed"}}},
      .extra = {},
  };
}

TEST(PlaceholderSubstitute, Inputs) {
  struct Case {
    std::string_view text;
    std::string_view output;
    std::vector<Placeholder> unresolved;
  };
  // A blank or missing input leaves its placeholder exactly as written, inner spaces included, and
  // two uses of `missing` are reported once. Padding around a usable value is kept. Text that is
  // no placeholder, such as `{{{input.topic}}`, stays too but is not reported.
  const Case cases[] = {
      {"About {{input.topic}}.", "About cats.", {}},
      {"About {{ input.topic }}.", "About cats.", {}},
      {"[{{input.padded}}]", "[  x  ]", {}},
      {"[{{ input.spaces }}]", "[{{ input.spaces }}]", {input("spaces")}},
      {"[{{input.empty}}]", "[{{input.empty}}]", {input("empty")}},
      {"[{{input.missing}}][{{input.missing}}]", "[{{input.missing}}][{{input.missing}}]", {input("missing")}},
      {"{{input.on}}/{{input.off}}", "true/false", {}},
      {"{{input.nested}}", "see {{input.topic}}", {}},
      {"{{input.xml}}", "<a>1</a>", {}},
      {"{{\ninput.topic\n}}", "cats", {}},
      {"{{ {{input.topic}}", "{{ cats", {}},
      {"{{{input.topic}}", "{{{input.topic}}", {}},
      {"{{input.topic}}}", "cats}", {}},
      {"{{input.topic", "{{input.topic", {}},
  };
  const InputValues inputs = sample_inputs();
  const model::Context context = team_context();
  for (const auto& [text, output, unresolved] : cases) {
    SCOPED_TRACE(text);
    const Substitution result = substitute(text, inputs, &context);
    EXPECT_EQ(result.text, output);
    EXPECT_EQ(result.unresolved, unresolved);
  }
}

TEST(PlaceholderSubstitute, ContextKeys) {
  struct Case {
    std::string_view text;
    std::string_view output;
    std::vector<Placeholder> unresolved;
  };
  // Unlike a blank input, an empty scalar or an empty list is a value here, so
  // `[{{context.blank}}]` becomes `[]` with nothing unresolved. The value of `name` goes in as the
  // literal `{{input.topic}}`, although `topic` is set in the inputs.
  const Case cases[] = {
      {"{{context.team}}", "core", {}},
      {"{{ context.tags }}", "a, b, c", {}},
      {"[{{context.none}}]", "[]", {}},
      {"[{{context.blank}}]", "[]", {}},
      {"{{context.ref}}", "intro", {}},
      {"{{context.docs}}", "{{context.docs}}", {context("docs")}},
      {"{{context.name}}", "{{input.topic}}", {}},
      {"{{ context.other }}", "{{ context.other }}", {context("other")}},
      {"{{context.team}} {{input.topic}}", "core cats", {}},
  };
  const InputValues inputs = sample_inputs();
  const model::Context bound = team_context();
  for (const auto& [text, output, unresolved] : cases) {
    SCOPED_TRACE(text);
    const Substitution result = substitute(text, inputs, &bound);
    EXPECT_EQ(result.text, output);
    EXPECT_EQ(result.unresolved, unresolved);
  }

  // A null context is allowed and resolves no key. Both kinds share one unresolved list, ordered
  // by their place in the text and not grouped by kind.
  const Substitution unbound = substitute("{{context.team}} {{input.topic}}", InputValues{}, nullptr);
  EXPECT_EQ(unbound.text, "{{context.team}} {{input.topic}}");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(unbound.unresolved, (std::vector{context("team"), input("topic")}));
}

TEST(PlaceholderSubstituteSimple, RemovesOnlyTheNamedInputs) {
  const std::vector<std::string> names{"a", "b"};
  struct Case {
    std::string_view text;
    std::string_view output;
    std::vector<Placeholder> unresolved;
  };
  // The names apply to inputs only: `{{context.a}}` stays although `a` is listed. A removed
  // placeholder takes its braces and inner blanks with it, but the text around it is untouched, so
  // the space before `{{input.a}}` remains at the end of the output.
  const Case cases[] = {
      {"x{{input.a}}y{{ input.b }}z", "xyz", {}},
      {"{{input.c}} {{context.a}} {{input.a}}", "{{input.c}} {{context.a}} ", {input("c"), context("a")}},
      {"{{input.c}}{{input.c}}", "{{input.c}}{{input.c}}", {input("c")}},
      {"{{{input.a}}", "{{{input.a}}", {}},
  };
  for (const auto& [text, output, unresolved] : cases) {
    SCOPED_TRACE(text);
    const Substitution result = substitute_simple(text, names);
    EXPECT_EQ(result.text, output);
    EXPECT_EQ(result.unresolved, unresolved);
  }
}

// Many distinct placeholders, each written twice: every list keeps first-appearance
// order with one item each, and the work stays linear.
class PlaceholderScale : public ::testing::Test {
 protected:
  // Comparing each new name with all the earlier ones would take about 5 billion steps (100,000
  // squared, halved), which is what the time limit is there to expose.
  static constexpr std::size_t kDistinct = 100'000;

  static std::string name(std::size_t i) { return "k" + std::to_string(i); }

  // Gives one line per name, such as `{{input.k0}} {{input.k0}}`, so that each name has a repeat
  // that must not be listed again.
  static std::string text_of(std::string_view kind) {
    std::string text;
    for (std::size_t i = 0; i < kDistinct; ++i) {
      const std::string written = "{{" + std::string(kind) + "." + name(i) + "}}";
      text += written + " " + written + "\n";
    }
    return text;
  }

  static std::vector<Placeholder> each(Placeholder::Kind kind) {
    std::vector<Placeholder> all;
    for (std::size_t i = 0; i < kDistinct; ++i) all.push_back({kind, name(i)});
    return all;
  }

  // On the thread's CPU time, which a loaded machine does not stretch.
  template <class Run>
  static Substitution timed(Run run) {
    // Only the call itself is measured: the tests build their text before it and the expected
    // results after it.
    const auto start = veltrix::testing::thread_cpu_time();
    Substitution result = run();
    const auto took = veltrix::testing::thread_cpu_time() - start;
    // This has to be an EXPECT, since a failing ASSERT returns without a value and this function
    // must return the result.
    EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                             << " ms";
    return result;
  }
};

TEST_F(PlaceholderScale, ScanKeepsEachOnce) {
  const std::string text = text_of("input");
  const Substitution result = timed([&] { return scan_placeholders(text); });
  EXPECT_EQ(result.unresolved, each(Placeholder::Kind::Input));
}

TEST_F(PlaceholderScale, ContextKeysFromALargeContext) {
  // Every other key has a value; the first entry of a key decides.
  model::Context bound{"team", "Team", "d", {}, {}};
  for (std::size_t i = 0; i < kDistinct; i += 2) {
    bound.values.push_back({name(i), model::ContextValue::Scalar{"v"}});
    bound.values.push_back({name(i), model::ContextValue::Scalar{"later"}});
  }
  const std::string text = text_of("context");
  const Substitution result = timed([&] { return substitute(text, InputValues{}, &bound); });
  std::vector<Placeholder> unresolved;
  std::string output;
  // Even keys have a value and odd ones do not: the line of k0 becomes `v v`, while k1 keeps both
  // of its placeholders and is listed once. The value `later` must not appear anywhere.
  for (std::size_t i = 0; i < kDistinct; ++i) {
    const std::string written = i % 2 == 0 ? "v" : "{{context." + name(i) + "}}";
    output += written + " " + written + "\n";
    if (i % 2 == 1) unresolved.push_back(context(name(i)));
  }
  EXPECT_EQ(result.text, output);
  EXPECT_EQ(result.unresolved, unresolved);
}

TEST_F(PlaceholderScale, SimpleRemovalOfManyInputs) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kDistinct; i += 2) names.push_back(name(i));
  const std::string text = text_of("input");
  const Substitution result = timed([&] { return substitute_simple(text, names); });
  std::vector<Placeholder> unresolved;
  std::string output;
  // A removed pair leaves its separator behind, so the line of k0 shrinks to one space and a line
  // feed.
  for (std::size_t i = 0; i < kDistinct; ++i) {
    const std::string written = i % 2 == 0 ? "" : "{{input." + name(i) + "}}";
    output += written + " " + written + "\n";
    if (i % 2 == 1) unresolved.push_back(input(name(i)));
  }
  EXPECT_EQ(result.text, output);
  EXPECT_EQ(result.unresolved, unresolved);
}

TEST(PlaceholderSingle, OnlyOneContextPlaceholder) {
  struct Case {
    std::string_view text;
    bool single;
  };
  // Blanks may surround the placeholder, but other text, a second placeholder or the input kind
  // makes the answer false. The name must be valid as well, which rules out `{{context.A}}`.
  const Case cases[] = {
      {"  {{ context.team }}  ", true},
      {"{{context.team}}", true},
      {"\n{{\ncontext.team\n}}\n", true},
      {"{{input.topic}}", false},
      {"{{context.a}}{{context.b}}", false},
      {"x {{context.a}}", false},
      {"{{context.a}} x", false},
      {"{{context.}}", false},
      {"{{context.A}}", false},
      {"{{}}", false},
      {"{{", false},
      {"", false},
  };
  for (const auto& [text, single] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_single_placeholder(text), single);
  }
}

TEST(InputValuesBlank, NoUsableValue) {
  const InputValues empty;
  EXPECT_TRUE(empty.is_blank("topic"));

  const InputValues inputs = sample_inputs();
  struct Case {
    std::string_view name;
    bool blank;
  };
  // A false Bool is still a value, so `off` is not blank. Names are matched with their case, so
  // `Topic` is as absent as `missing`.
  for (auto [name, blank] : {Case{"topic", false}, Case{"padded", false}, Case{"spaces", true}, Case{"empty", true},
                             Case{"missing", true}, Case{"off", false}, Case{"on", false}, Case{"Topic", true}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(inputs.is_blank(name), blank);
  }

  // Setting a name again replaces its value and adds no second entry. The new value holds only an
  // em space and a line feed, so the name turns from usable to blank.
  InputValues replaced;
  replaced.set("a", {InputValue::Text{"one"}});
  replaced.set("a", {InputValue::Text{"\xE2\x80\x83\n"}});  // em space, line feed
  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_TRUE(replaced.is_blank("a"));
}

}  // namespace
}  // namespace veltrix::placeholder
