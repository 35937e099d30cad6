// The rewrite of one referrer on rename, as pure functions: the grouping and its order,
// and every site rule with the debug form of a site that no longer applies.
#include <gtest/gtest.h>

#include "app/commands/rename.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::rename {
namespace {

using veltrix::model::ArtifactId;
using veltrix::resolve::RefKind;
using veltrix::resolve::Referrer;
using veltrix::testing::Fails;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using Site = veltrix::resolve::RefSite;

// The sort compares paths part by part. As plain text `contexts/a-b/` would come before
// `contexts/a/`, since `-` sorts below `/`; by components `a` comes before `a-b`.
TEST(GroupReferrers, OneGroupPerArtifactSortedByPathComponents) {
  const ArtifactId dashed{ArtifactId::Context{"a-b"}};
  const ArtifactId plain{ArtifactId::Context{"a"}};
  const ArtifactId prompt{ArtifactId::Prompt{"p"}};
  // The referrers of one artifact are deliberately not adjacent, so grouping has to gather them
  // from the whole list and not just join neighbours.
  const std::vector<Referrer> referrers{
      {dashed, RefKind::ContextValueRef, {Site::ContextValue{"x", 0}}},
      {prompt, RefKind::ContentRef, {Site::Block{3}}},
      {plain, RefKind::ContextValueRef, {Site::ContextValue{"y", std::nullopt}}},
      {dashed, RefKind::ContextValueRef, {Site::ContextValue{"x", 1}}},
      {prompt, RefKind::ContentRef, {Site::Block{0}}},
  };
  // Only the groups are sorted. Inside a group the sites keep their order of arrival, so block 3
  // stays ahead of block 0.
  EXPECT_EQ(group_referrers(referrers),
            (std::vector<ReferrerGroup>{
                {plain, {{Site::ContextValue{"y", std::nullopt}}}},
                {dashed, {{Site::ContextValue{"x", 0}}, {Site::ContextValue{"x", 1}}}},
                {prompt, {{Site::Block{3}}, {Site::Block{0}}}},
            }));
}

// The four texts below carry the word `old` both at real reference sites and in places that only
// look alike, such as body text.
const std::string kContent = "---\nslug: c\ntitle: C\ndescription: D\ncontext: old\n---\n\nBody old\n";
// Block 0 is the reference, block 1 is rich text and block 2 names an input, each holding `old`.
// There is no block 3, so that index stands for one past the end.
const std::string kPrompt =
    "---\nslug: p\ntitle: P\ndescription: D\ncontext: old\n---\n\n<!-- block: content_ref slug=old -->\n\n"
    "<!-- block: rich_text -->\nold\n<!-- /block -->\n\n<!-- block: input_ref input=old -->\n";
// Input `n` takes slugs, with `old` at item 1 and again as its default. Input `t` is of type text,
// so the same word as its default is plain text and not a reference.
const std::string kFlow =
    "slug: f\ntitle: F\ndescription: D\ncontext_ref: old\ncontext: old\ninputs:\n"
    "- name: n\n  type: simple_content\n  from: [x, old]\n  default: old\n"
    "- name: t\n  type: text\n  default: old\n"
    "body:\n- type: prompt_ref\n  slug: old\n";
// `one` holds a slug directly, `many` holds it at item 1 of a list, and `s` is a scalar whose text
// merely equals the slug.
const std::string kContext =
    "slug: ctx\ntitle: T\ndescription: D\nvalues:\n- key: one\n  type: slug-ref\n  value: old\n"
    "- key: many\n  type: list-of-slug-ref\n  value: [a, old]\n- key: s\n  type: scalar\n  value: old\n";

// Builds the whole error for a site that no longer holds the old slug; `site` is the debug form of
// that site.
std::string not_found(std::string_view site) {
  return "the reference at " + std::string(site) + " was not found — the file changed since it was indexed";
}

TEST(RewriteText, EachSiteRuleChangesOnlyWhereTheOldSlugStillStands) {
  struct Case {
    ArtifactId artifact;
    const std::string* text;
    Site site;
    std::string missing;  // empty: the site applies
  };
  const ArtifactId content{ArtifactId::Content{"c"}};
  const ArtifactId prompt{ArtifactId::Prompt{"p"}};
  const ArtifactId flow{ArtifactId::Flow{"f"}};
  const ArtifactId context{ArtifactId::Context{"ctx"}};
  // An `InputFrom` without an item means the default of the input, and a `ContextValue` without
  // one means a value that is not a list. A wrong slug (item 0 of `n`), an index past the end
  // (item 2 of `n`), a block or value of another type and a site that this kind of artifact cannot
  // have all end in the same not-found error, told apart only by the debug form.
  for (const Case& c : {
           Case{content, &kContent, {Site::ContextTagField{}}, ""},
           Case{content, &kContent, {Site::Block{0}}, "Block(0)"},
           Case{prompt, &kPrompt, {Site::Block{0}}, ""},
           Case{prompt, &kPrompt, {Site::Block{1}}, "Block(1)"},  // rich_text
           Case{prompt, &kPrompt, {Site::Block{2}}, "Block(2)"},  // input_ref
           Case{prompt, &kPrompt, {Site::Block{3}}, "Block(3)"},
           Case{prompt, &kPrompt, {Site::ContextTagField{}}, ""},
           Case{prompt, &kPrompt, {Site::ContextRefField{}}, "ContextRefField"},
           Case{flow, &kFlow, {Site::Block{0}}, ""},
           Case{flow, &kFlow, {Site::ContextRefField{}}, ""},
           Case{flow, &kFlow, {Site::ContextTagField{}}, ""},
           Case{flow, &kFlow, {Site::InputFrom{"n", 1}}, ""},
           Case{flow, &kFlow, {Site::InputFrom{"n", 0}}, R"(InputFrom { input_name: "n", item: Some(0) })"},
           Case{flow, &kFlow, {Site::InputFrom{"n", 2}}, R"(InputFrom { input_name: "n", item: Some(2) })"},
           Case{flow, &kFlow, {Site::InputFrom{"n", std::nullopt}}, ""},
           Case{flow, &kFlow, {Site::InputFrom{"t", std::nullopt}}, R"(InputFrom { input_name: "t", item: None })"},
           Case{flow, &kFlow, {Site::ContextValue{"k", 1}}, R"(ContextValue { key: "k", item: Some(1) })"},
           Case{context, &kContext, {Site::ContextValue{"one", std::nullopt}}, ""},
           Case{context, &kContext, {Site::ContextValue{"many", 1}}, ""},
           Case{context, &kContext, {Site::ContextValue{"many", 0}}, R"(ContextValue { key: "many", item: Some(0) })"},
           Case{context, &kContext, {Site::ContextValue{"s", std::nullopt}}, R"(ContextValue { key: "s", item: None })"},
           Case{context, &kContext, {Site::ContextTagField{}}, "ContextTagField"},
       }) {
    SCOPED_TRACE(c.artifact.relative_path() + " " + site_debug_text(c.site));
    // One site for each group, so a site that fails cannot hide behind one that applies.
    const ReferrerGroup group{c.artifact, {c.site}};
    auto rewritten = rewrite_text(group, *c.text, "old", "new");
    if (!c.missing.empty()) {
      EXPECT_THAT(rewritten, FailsWith(not_found(c.missing)));
      continue;
    }
    ASSERT_THAT(rewritten, Succeeds());
    // The site now names the new slug, and only it changed: turning it back gives the
    // canonical form of the original.
    auto back = rewrite_text(group, *rewritten, "new", "old");
    ASSERT_THAT(back, Succeeds());
    // After turning back, the site no longer names `new`, so asking to replace `new` again must
    // fail; a rewrite that finds nothing is an error and not a silent success.
    EXPECT_THAT(rewrite_text(group, *back, "new", "old"), Fails());
    // The comparison starts from `back`, which has already been through the writer, so it does not
    // depend on how the original text was laid out.
    EXPECT_EQ(rewrite_text(group, *back, "old", "new"), rewritten);
  }
}

TEST(RewriteText, DeployablesHoldNoReferenceAndBrokenFilesGiveTheReadersText) {
  const ArtifactId skill{ArtifactId::Skill{veltrix::model::context_scope::Context::global(), "s"}};
  // The refusal follows from the kind of artifact and names its path; it is not the not-found
  // error of a site.
  EXPECT_THAT(rewrite_text({skill, {{Site::Block{0}}}}, "---\nname: s\n---\n", "old", "new"),
              FailsWith(std::string("contexts/global/skills/s/SKILL.md cannot hold a reference")));
  // A file that cannot be parsed gives the reader's message unchanged, since there are no blocks
  // in which to look for the site.
  EXPECT_THAT(rewrite_text({{ArtifactId::Prompt{"p"}}, {{Site::Block{0}}}}, "no fence", "old", "new"),
              FailsWith(std::string("missing or unterminated `---` frontmatter fence")));
}

TEST(RewriteBlockRef, TheThreeReferenceTypesOnlyAndNeverTheRenamedKind) {
  using veltrix::model::BlockType;
  // Blocks 0 to 2 are the reference types holding the old slug. Blocks 3 and 4 hold the same
  // payload under other types, and block 5 has a reference type but another slug.
  std::vector<veltrix::model::FlowBlock> blocks{
      {BlockType::ContentRef, "old"}, {BlockType::SimpleContentRef, "old"}, {BlockType::PromptRef, "old"},
      {BlockType::RichText, "old"},   {BlockType::InputRef, "old"},         {BlockType::ContentRef, "other"},
  };
  // Runs to 7 over six blocks on purpose: index 6 is past the end and must answer false.
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rewrite_block_ref(blocks, i, "old", "new"), i < 3);
  }
  // The payload is changed in place, and a refused block keeps its own.
  EXPECT_EQ(blocks[2].payload, "new");
  EXPECT_EQ(blocks[3].payload, "old");
}

}  // namespace
}  // namespace veltrix_lib::commands::rename
