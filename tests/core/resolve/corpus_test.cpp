// The corpus over a small data folder of fixtures: outgoing references with their
// sites, the reverse index, broken references, the dependency closure and the
// context keys that bound flows use.
#include "core/resolve/corpus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::resolve {
namespace {

namespace fs = std::filesystem;
using model::ArtifactId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Set up before main runs, so fixtures_dir() has to work without any test setup.
const fs::path kRoot = veltrix::testing::fixtures_dir() / "corpus";

// Directory iteration has no fixed order, so the paths are sorted to insert the fixtures in the
// same order on every run. A folder that does not exist throws.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::ranges::sort(files);
  return files;
}

// The fixtures read as the workspace reads them; a file that does not parse stays
// out of the corpus.
Corpus load_fixtures() {
  Corpus corpus;
  for (const auto& path : files_in(kRoot / "contents")) {
    // A failed check does not end the load: the file is reported with its path and left out, and
    // the remaining files are still read.
    auto content = read_content(testing::read_file(path));
    EXPECT_TRUE(content.has_value()) << path;
    if (content) corpus.insert_content(std::move(*content));
  }
  for (const auto& path : files_in(kRoot / "prompts")) {
    auto prompt = parser::parse_prompt(testing::read_file(path));
    EXPECT_TRUE(prompt.has_value()) << path;
    if (prompt) corpus.insert_prompt(std::move(*prompt));
  }
  for (const auto& path : files_in(kRoot / "flows")) {
    auto flow = model::Flow::from_yaml_str(testing::read_file(path));
    // flow.error() is evaluated only when the check fails, so it is not called on a flow that
    // parsed.
    EXPECT_TRUE(flow.has_value()) << path << ": " << flow.error();
    if (flow) corpus.insert_flow(std::move(*flow));
  }
  // Each context is a folder with a values.yaml inside. There is no expectation here, unlike in
  // the loops above, because one fixture is meant not to parse; the tests look for the context
  // "broken" and expect it to be absent.
  for (const auto& folder : files_in(kRoot / "contexts")) {
    auto context = parser::parse_context_values(testing::read_file(folder / "values.yaml"));
    if (context) corpus.insert_context(std::move(*context));
  }
  return corpus;
}

// Turns an id into a short text such as "prompt:review", so that expectations stay readable and a
// mismatch prints something useful. Kinds without a branch of their own fall through to their
// relative path.
std::string name_of(const ArtifactId& id) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ArtifactId::Content>) return "content:" + v.slug;
        else if constexpr (std::is_same_v<V, ArtifactId::Prompt>) return "prompt:" + v.slug;
        else if constexpr (std::is_same_v<V, ArtifactId::Flow>) return "flow:" + v.slug;
        else if constexpr (std::is_same_v<V, ArtifactId::Context>) return "context:" + v.slug;
        else return "other:" + ArtifactId{v}.relative_path();
      },
      id.value);
}

// A dash marks a reference that is not an item of a list, which keeps it apart from item 0.
std::string item_of(const std::optional<std::size_t>& item) { return item ? std::to_string(*item) : "-"; }

// There is no catch-all overload, so a new alternative in RefSite stops this from compiling until
// it is given a name.
std::string name_of(const RefSite& site) {
  struct Names {
    std::string operator()(const RefSite::Block& s) const { return "block " + std::to_string(s.index); }
    std::string operator()(const RefSite::ContextRefField&) const { return "context_ref"; }
    std::string operator()(const RefSite::ContextTagField&) const { return "context"; }
    std::string operator()(const RefSite::ContextValue& s) const { return "value " + s.key + " " + item_of(s.item); }
    std::string operator()(const RefSite::InputFrom& s) const { return "input " + s.input_name + " " + item_of(s.item); }
  };
  return std::visit(Names{}, site.value);
}

std::string name_of(RefKind kind) {
  // Indexed by the enumerator's number, so the names must stand in the order of RefKind's
  // enumerators, and a new kind needs its name at the matching place.
  constexpr std::string_view names[] = {"content_ref", "prompt_ref", "context_ref", "context_value_ref",
                                        "context_soft_tag"};
  return std::string(names[static_cast<int>(kind)]);
}

// "<site> -> <target> (<kind>)", in the artifact's own order.
std::vector<std::string> described(const std::vector<Reference>& references) {
  std::vector<std::string> out;
  for (const auto& r : references) out.push_back(name_of(r.site) + " -> " + name_of(r.target) + " (" + name_of(r.kind) + ")");
  return out;
}

// "<referrer> <site> (<kind>)".
std::vector<std::string> described(const std::vector<Referrer>& referrers) {
  std::vector<std::string> out;
  for (const auto& r : referrers) out.push_back(name_of(r.artifact) + " " + name_of(r.site) + " (" + name_of(r.ref_kind) + ")");
  return out;
}

// The set has no order of its own, so results with more than one id have to be compared without
// regard to order.
std::vector<std::string> described(const std::unordered_set<ArtifactId>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(name_of(id));
  return out;
}

ArtifactId content(std::string slug) { return {ArtifactId::Content{std::move(slug)}}; }
ArtifactId prompt(std::string slug) { return {ArtifactId::Prompt{std::move(slug)}}; }
ArtifactId flow(std::string slug) { return {ArtifactId::Flow{std::move(slug)}}; }
ArtifactId context(std::string slug) { return {ArtifactId::Context{std::move(slug)}}; }

// The index is built from the corpus, and members are initialised in declaration order, so
// `corpus` must stay first. Every test gets a fresh fixture and loads the files again, so a test
// cannot affect another through them.
class CorpusFixtures : public ::testing::Test {
 protected:
  Corpus corpus = load_fixtures();
  ReferenceIndex index = corpus.build_reference_index();
};

TEST_F(CorpusFixtures, LoadsWhatParses) {
  EXPECT_TRUE(corpus.has_content("intro"));
  EXPECT_FALSE(corpus.has_content("missing"));
  ASSERT_NE(corpus.context("backend"), nullptr);
  EXPECT_EQ(corpus.context("backend")->title, "Backend");
  // Both lookups give null for different reasons: the values file of "broken" does not parse, and
  // "global" has none. The broken-reference test treats the two differently.
  EXPECT_EQ(corpus.context("broken"), nullptr);
  EXPECT_EQ(corpus.context("global"), nullptr);
}

TEST_F(CorpusFixtures, OutgoingReferencesInTheirOrder) {
  // Block numbers are positions among all blocks of the prompt, so the gaps at 1 and 4 are blocks
  // without a reference. A placeholder in place of a slug is listed as it stands, and the context
  // tag comes after the blocks.
  EXPECT_THAT(described(prompt_references(*corpus.prompt("review"))),
              ElementsAre("block 0 -> content:intro (content_ref)", "block 2 -> content:intro (content_ref)",
                          "block 3 -> prompt:checklist (prompt_ref)",
                          "block 5 -> content:{{input.topic}} (content_ref)",
                          "context -> context:backend (context_soft_tag)"));
  // One input can refer to the same content more than once: "pick" names intro as item 0 and again
  // outside its list, and both are kept. Nothing is checked for existence at this stage, so the
  // frontend context is listed although no such context is loaded.
  EXPECT_THAT(described(flow_references(*corpus.flow("onboard"))),
              ElementsAre("block 2 -> prompt:review (prompt_ref)", "context_ref -> context:backend (context_ref)",
                          "context -> context:frontend (context_soft_tag)",
                          "input pick 0 -> content:intro (content_ref)", "input pick 1 -> content:outro (content_ref)",
                          "input pick - -> content:intro (content_ref)",
                          "input blank 0 -> content:style (content_ref)"));
  EXPECT_THAT(described(content_references(*corpus.content("intro"))),
              ElementsAre("context -> context:backend (context_soft_tag)"));
  EXPECT_THAT(described(content_references(*corpus.content("outro"))), IsEmpty());
  // The lead comes before the docs, so the references are not sorted by key. Item 2 points at
  // content that does not exist and is still listed.
  EXPECT_THAT(described(context_references(*corpus.context("backend"))),
              ElementsAre("value lead - -> content:intro (context_value_ref)",
                          "value docs 0 -> content:intro (context_value_ref)",
                          "value docs 1 -> content:outro (context_value_ref)",
                          "value docs 2 -> content:missing (context_value_ref)"));
}

TEST_F(CorpusFixtures, ReferrersListEverySite) {
  // The index goes from target to referrers and holds one entry per site, so review appears twice
  // for its blocks 0 and 2 rather than once as an artifact.
  EXPECT_THAT(described(Corpus::referrers(index, content("intro"))),
              UnorderedElementsAre("prompt:review block 0 (content_ref)", "prompt:review block 2 (content_ref)",
                                   "flow:onboard input pick 0 (content_ref)",
                                   "flow:onboard input pick - (content_ref)",
                                   "context:backend value lead - (context_value_ref)",
                                   "context:backend value docs 0 (context_value_ref)"));
  EXPECT_THAT(described(Corpus::referrers(index, context("backend"))),
              UnorderedElementsAre("prompt:review context (context_soft_tag)",
                                   "content:intro context (context_soft_tag)",
                                   "flow:onboard context_ref (context_ref)",
                                   "flow:weekly context_ref (context_ref)",
                                   "flow:tagged context (context_soft_tag)"));
  // A prompt that includes itself counts as its own referrer, though the closure test expects its
  // dependency closure to be empty.
  EXPECT_THAT(described(Corpus::referrers(index, prompt("selfie"))),
              ElementsAre("prompt:selfie block 0 (prompt_ref)"));
  EXPECT_THAT(described(Corpus::referrers(index, context("global"))),
              ElementsAre("flow:everyone context_ref (context_ref)"));
  // A target nobody refers to gives an empty list and not an error.
  EXPECT_THAT(Corpus::referrers(index, flow("onboard")), IsEmpty());
  EXPECT_THAT(Corpus::referrers(index, content("{{context.lead}}")), IsEmpty());
}

TEST_F(CorpusFixtures, BrokenReferences) {
  struct Case {
    ArtifactId target;
    bool broken;
  };
  const Case cases[] = {
      {content("intro"), false},
      {content("missing"), true},
      {content("{{input.topic}}"), true},
      {prompt("checklist"), false},
      {prompt("intro"), true},
      {context("backend"), false},
      {context("frontend"), true},
      {context("broken"), true},  // its values file does not parse
      {context("global"), false},  // built in, even without a values file
      {flow("nowhere"), false},
      {{ArtifactId::Skill{model::context_scope::Context::global(), "none"}}, false},
  };
  for (const auto& [target, broken] : cases) {
    SCOPED_TRACE(name_of(target));
    // Site and kind are the same for every row, so the verdict depends on the target alone. That
    // is why prompt "intro" is broken although content "intro" exists, and why an unresolved
    // placeholder counts as broken. Flow and skill targets are not reported, even under a name
    // that stands for nothing.
    EXPECT_EQ(corpus.is_broken(Reference{{RefSite::Block{0}}, target, RefKind::ContentRef}), broken);
  }
}

TEST_F(CorpusFixtures, DependencyClosure) {
  // review -> checklist -> review: the start is never part of its own closure.
  EXPECT_THAT(described(corpus.dependency_closure(prompt("review"))),
              UnorderedElementsAre("content:intro", "prompt:checklist", "content:{{input.topic}}",
                                   "context:backend", "content:style", "content:outro", "content:missing"));
  EXPECT_THAT(described(corpus.dependency_closure(prompt("checklist"))),
              UnorderedElementsAre("content:style", "prompt:review", "content:intro", "content:{{input.topic}}",
                                   "context:backend", "content:outro", "content:missing"));
  // The prompt's only reference is to itself, and as the start is left out nothing remains. In the
  // two closures above, missing content and the placeholder are included as ends that lead nowhere
  // further.
  EXPECT_THAT(described(corpus.dependency_closure(prompt("selfie"))), IsEmpty());
  EXPECT_THAT(described(corpus.dependency_closure(content("outro"))), IsEmpty());
  EXPECT_THAT(described(corpus.dependency_closure(content("missing"))), IsEmpty());
  EXPECT_THAT(described(corpus.dependency_closure(flow("everyone"))), ElementsAre("context:global"));
  // The slugs match a loaded prompt on purpose: a skill, command or agent called "review" must not
  // pick up the prompt's dependencies.
  const auto global = model::context_scope::Context::global();
  for (const ArtifactId& id : {ArtifactId{ArtifactId::Skill{global, "review"}},
                               ArtifactId{ArtifactId::Command{global, "review"}},
                               ArtifactId{ArtifactId::Agent{global, "review"}}, ArtifactId{ArtifactId::Memory{global, ""}}}) {
    EXPECT_THAT(corpus.dependency_closure(id), IsEmpty());
  }
}

TEST_F(CorpusFixtures, ContextKeyUsage) {
  // Kept non-const because the lookups below use operator[]. A key that is not there would be
  // added with no users, which then fails the matcher instead of throwing.
  auto usage = corpus.context_key_usage("backend");
  std::vector<std::string> keys;
  for (const auto& [key, users] : usage) keys.push_back(key);
  // {{context.secret}} belongs to a flow that is only soft-tagged; input placeholders
  // and the select's inline options name no key.
  EXPECT_THAT(keys, ElementsAre("choices", "docs", "first_doc", "lead", "rules_doc", "team", "tone"));
  const KeyUser onboard{"onboard", "Onboard"};
  // A flow is listed once per key, by slug and title. Both flows bind the backend context and use
  // "tone", while "lead" and "docs" are used by onboard alone.
  const KeyUser weekly{"weekly", "Weekly"};
  EXPECT_THAT(usage["tone"], UnorderedElementsAre(onboard, weekly));
  EXPECT_THAT(usage["lead"], ElementsAre(onboard));
  EXPECT_THAT(usage["docs"], ElementsAre(onboard));

  // The global context has no values file, yet keys used by flows bound to it are still collected.
  auto global = corpus.context_key_usage("global");
  ASSERT_EQ(global.size(), 1u);
  EXPECT_THAT(global["company"], ElementsAre(KeyUser{"everyone", "Everyone"}));
  // The argument is matched exactly against the slug; "Backend" is the title, so nothing is found.
  EXPECT_THAT(corpus.context_key_usage("Backend"), IsEmpty());
}

TEST(Corpus, EmptyCorpusBreaksEveryReferenceAndIndexesNothing) {
  Corpus corpus;
  auto index = corpus.build_reference_index();
  EXPECT_TRUE(index.empty());
  EXPECT_THAT(Corpus::referrers(index, content("intro")), IsEmpty());
  for (const ArtifactId& target : {content("a"), prompt("a"), context("team")})
    EXPECT_TRUE(corpus.is_broken(Reference{{RefSite::Block{0}}, target, RefKind::ContentRef}));
  // The global context counts as present even with nothing loaded, unlike the context "team" in
  // the loop above.
  EXPECT_FALSE(corpus.is_broken(Reference{{RefSite::ContextRefField{}}, context("global"), RefKind::ContextRef}));
  EXPECT_THAT(corpus.dependency_closure(prompt("a")), IsEmpty());
  EXPECT_THAT(corpus.context_key_usage("team"), IsEmpty());
}

// The two prompts share a slug but carry different context tags. If the second were added beside
// the first, or merged into it, context "a" would still have a referrer; only full replacement
// leaves "b" alone with one.
TEST(Corpus, InsertReplacesTheRecordOfTheSameSlug) {
  Corpus corpus;
  model::Prompt first;
  first.slug = "p";
  first.context = "a";
  corpus.insert_prompt(first);
  model::Prompt second;
  second.slug = "p";
  second.context = "b";
  corpus.insert_prompt(second);
  auto index = corpus.build_reference_index();
  EXPECT_THAT(Corpus::referrers(index, context("a")), IsEmpty());
  EXPECT_THAT(described(Corpus::referrers(index, context("b"))), ElementsAre("prompt:p context (context_soft_tag)"));
}

}  // namespace
}  // namespace veltrix::resolve
