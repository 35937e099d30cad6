// The prompt, content and context validators: each step once, in order.
#include <gtest/gtest.h>

#include "bench/corpus_generator.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/validate/content.hpp"
#include "core/validate/context.hpp"
#include "core/validate/prompt.hpp"
#include "finding_lines.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::validate {
namespace {

using veltrix::testing::Succeeds;
using testing::Lines;
using testing::lines;

// A text that does not parse is recorded as a failure and gives empty Lines, so a caller that
// expects Lines{} cannot pass by accident. The default corpus is empty: a reference in the text
// then has nothing to resolve to, apart from the built-in global context.
Lines prompt_findings(std::string_view text, const resolve::Corpus& corpus = {}) {
  auto prompt = parser::parse_prompt(text);
  EXPECT_TRUE(prompt) << prompt.error().message();
  return prompt ? lines(validate_prompt(*prompt, corpus)) : Lines{};
}

// One prompt breaks many rules at once and the whole list is compared, so a step that moves,
// vanishes or reports twice fails here. A blank title counts as missing just like an empty
// description. Too many tags does not end the tag step: the three one-letter tags are still
// measured one by one. Category 5 is read as a number, so its message quotes no value and no
// length finding follows. The cycle comes last, after the broken references.
TEST(ValidatePrompt, EveryStepInOrder) {
  // Since self-loop is in the corpus and embeds itself, block 1 gives no broken reference, just
  // the cycle.
  const resolve::Corpus corpus = bench::corpus_of({bench::generated_prompt("self-loop", {"self-loop"})});
  EXPECT_EQ(prompt_findings("---\nslug: My-Prompt\ntitle: ' '\ndescription: ''\ncontext: nowhere\n"
                            "tags: [a, b, c]\ncategory: 5\n---\n\n"
                            "<!-- block: content_ref slug=gone -->\n\n"
                            "<!-- block: prompt_ref slug=self-loop -->\n",
                            corpus),
            (Lines{
                "hard InvalidSlug @field slug: slug \"My-Prompt\" must be kebab-case (lowercase, digits, dashes)",
                "hard MissingRequiredField @field title: the `title` field is required",
                "hard MissingRequiredField @field description: the `description` field is required",
                "hard TooManyTags @field tags: at most 2 tags are allowed (found 3)",
                "hard TagTooShort @field tags: tag \"a\" must be at least 3 characters (found 1)",
                "hard TagTooShort @field tags: tag \"b\" must be at least 3 characters (found 1)",
                "hard TagTooShort @field tags: tag \"c\" must be at least 3 characters (found 1)",
                "hard InvalidCategory @field category: category must be a kebab-case string (lowercase, digits, "
                "dashes)",
                "hard BrokenContentRef @block 0: content_ref target \"gone\" not found",
                "soft BrokenContextSoftTag @field context: context soft tag target \"nowhere\" not found",
                "hard EmbeddingCycle @artifact: embedding cycle: self-loop \u2192 self-loop \u2190 cycle closes "
                "here. [self-loop,self-loop]",
            }));
}

// What counts as content: a body with no blocks and a body whose one rich_text block holds just
// blanks are both empty, while a prompt_ref block counts as content even when its target is
// missing. That is why the unresolved reference to other gives one finding and no EmptyBody beside
// it.
TEST(ValidatePrompt, BodyContent) {
  // This header alone brings no finding, so whatever a check below reports comes from the body
  // appended to it.
  const std::string head = "---\nslug: p\ntitle: P\ndescription: d\n---\n\n";
  const resolve::Corpus corpus = bench::corpus_of({bench::generated_prompt("other", {})});
  EXPECT_EQ(prompt_findings(head), Lines{"soft EmptyBody @artifact: the body has no content"});
  EXPECT_EQ(prompt_findings(head + "<!-- block: rich_text -->\n  \n<!-- /block -->\n"),
            Lines{"soft EmptyBody @artifact: the body has no content"});
  // The same body is checked with and without the corpus, which shows that the target's presence
  // alone decides the finding.
  EXPECT_EQ(prompt_findings(head + "<!-- block: prompt_ref slug=other -->\n", corpus), Lines{});
  EXPECT_EQ(prompt_findings(head + "<!-- block: prompt_ref slug=other -->\n"),
            Lines{"hard BrokenPromptRef @block 0: prompt_ref target \"other\" not found"});
  // A slug that only a bound context can fill is neither a reference nor followed.
  EXPECT_EQ(prompt_findings(head + "<!-- block: prompt_ref slug={{context.next}} -->\n"), Lines{});
}

// Here the body is plain text, not blocks, and blank lines alone make it empty, with a message of
// its own. Two tags are within the limit of 2, so the repeated fine gives just DuplicateTag. The
// category is trimmed before it is checked: ' x ' is quoted as "x", has length 1 and passes the
// kebab-case rule. EmptyBody comes before the soft tag finding.
TEST(ValidateContent, EveryStepInOrder) {
  auto content = read_content("---\nslug: 'a b'\ntitle: t\ndescription: ' '\ncontext: gone\n"
                              "tags: [fine, fine]\ncategory: ' x '\n---\n\n \n");
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_EQ(lines(validate_content(*content, resolve::Corpus{})),
            (Lines{
                "hard InvalidSlug @field slug: slug \"a b\" must be kebab-case (lowercase, digits, dashes)",
                "hard MissingRequiredField @field description: the `description` field is required",
                "hard DuplicateTag @field tags: tag \"fine\" is used more than once",
                "hard CategoryTooShort @field category: category \"x\" must be at least 2 characters (found 1)",
                "soft EmptyBody @artifact: the body is empty",
                "soft BrokenContextSoftTag @field context: context soft tag target \"gone\" not found",
            }));
  // The built-in global context resolves although the corpus is empty, unlike gone above.
  auto global_tag = read_content("---\nslug: a\ntitle: t\ndescription: d\ncontext: global\n---\n\nx\n");
  ASSERT_THAT(global_tag, Succeeds());
  EXPECT_EQ(lines(validate_content(*global_tag, resolve::Corpus{})), Lines{});
}

// The slug global may be used as a tag but not taken by a context document. Keys are checked
// before the category, and value references last. The scalar x of Key is not looked up, while the
// slug-ref value gone is. Ops is long enough, so its capital letter is its one finding.
TEST(ValidateContext, EveryStepInOrder) {
  auto context = parser::parse_context_values(
      "slug: global\ntitle: ''\ndescription: d\ncategory: Ops\nvalues:\n"
      "- {key: Key, type: scalar, value: x}\n"
      "- {key: lead, type: slug-ref, value: gone}\n");
  // Must stop the test on failure, because the next statement dereferences the result.
  ASSERT_TRUE(context) << context.error().message();
  EXPECT_EQ(lines(validate_context(*context, resolve::Corpus{})),
            (Lines{
                "hard ReservedSlug @field slug: \"global\" is reserved: it is the built-in context",
                "hard MissingRequiredField @field title: the `title` field is required",
                "hard InvalidContextKey @value Key: context key \"Key\" must match ^[a-z][a-z0-9_]*$",
                "hard InvalidCategory @field category: category \"Ops\" must be kebab-case (lowercase, digits, "
                "dashes)",
                "hard BrokenContextValueRef @value lead: context value target \"gone\" not found",
            }));
}

}  // namespace
}  // namespace veltrix::validate
