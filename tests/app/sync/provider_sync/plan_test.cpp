// Provider planning: agent translations and their refusals, the layouts' places, the
// name collisions of both layouts, the translation cache across plans, and the sources
// a batch is planned from.
#include "app/sync/provider_sync/plan.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/provider_sync/agent_translation.hpp"
#include "app/sync/scan.hpp"
#include "core/content_hash.hpp"
#include "provider_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using testing::agent_text;
using testing::skill_text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;
using veltrix::testing::FailsWith;

// An agent's way is followed here from its source text to a plan kept for later cycles.
// translate_agent_copy is tested alone first, then plan_provider_copies over the fixture's
// sources, where refusals, name collisions and the translation cache come in and the lone
// translation serves as the yardstick. After that come the choice of sources for a batch and the
// pair keep_provider_plan and kept_provider_plan. The cache belongs to one test, but kept plans
// are held outside the fixtures, so each of those tests uses a root of its own.
TEST(AgentTranslation, RefusesWithTheReasonASkipReports) {
  struct Case {
    const char* label;
    Provider provider;
    std::string key;
    std::string text;
    std::string reason;  // a prefix of it
  };
  // The last case has a sound agent text and is refused for its provider alone: Claude's layout
  // takes agents as they are, so there is nothing to translate. In the third case the text is
  // sound too, but a key in a subfolder names no agent.
  const Case cases[] = {
      {"built-in name", Provider::codex, "agents/x.md", agent_text("Explorer"),
       "agent name `Explorer` is a Codex built-in and cannot be deployed"},
      {"not UTF-8", Provider::codex, "agents/x.md", "---\nname: \xff\n---\n", "Invalid UTF-8: "},
      {"no artifact", Provider::antigravity, "agents/sub/x.md", agent_text("x"), "unmappable artifact"},
      {"no front matter", Provider::antigravity, "agents/x.md", "just text\n",
       "missing or unterminated `---` frontmatter fence"},
      {"hard finding", Provider::codex, "agents/x.md", "---\nname: x\ndescription: ''\n---\nBody\n", "agent fails hard validation: "},
      {"native layout", Provider::claude, "agents/x.md", agent_text("x"), "not an agent translation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(translate_agent_copy(c.provider, "acme", c.key, c.text), FailsWith(StartsWith(c.reason)));
  }
}

TEST(AgentTranslation, GivesTheConvertedTextAndTheNameAsWritten) {
  // The quotes keep the spaces, which YAML would strip from a plain value. The translation must
  // give the name back untrimmed; only the collision check looks past spaces.
  const std::string text = agent_text("' Reviewer '");
  auto codex = translate_agent_copy(Provider::codex, "acme", "agents/reviewer.md", text);
  ASSERT_TRUE(codex.has_value()) << codex.error();
  EXPECT_EQ(codex->name, " Reviewer ");
  // The Codex text is TOML with the instructions under a key, while the Antigravity text below
  // stays Markdown, with front matter and the body after it.
  EXPECT_THAT(codex->text, HasSubstr("developer_instructions = "));
  auto antigravity = translate_agent_copy(Provider::antigravity, "acme", "agents/reviewer.md", text);
  ASSERT_TRUE(antigravity.has_value()) << antigravity.error();
  EXPECT_THAT(antigravity->text, StartsWith("---\n"));
  EXPECT_THAT(antigravity->text, HasSubstr("Review the change.\n"));
}

class Planning : public testing::ProviderFixture {
 protected:
  // The sources are gathered anew on each call, so a `put` between two calls shows in the second,
  // while the cache carries over from the first.
  ProviderPlan plan(Provider provider, const std::string& context = "acme") {
    return plan_provider_copies(provider, cache, data, context, sources(context));
  }
  AgentTranslationCache cache;
};

TEST_F(Planning, EachLayoutPlansWhatItHasAPlaceFor) {
  put("skills/pdf/SKILL.md", skill_text("pdf"));
  put("skills/pdf/forms.md", "Fill the form.\n");
  put("commands/run.md", "---\nname: run\ndescription: Runs\n---\nRun it.\n");
  put("agents/reviewer.md", agent_text("reviewer"));
  put("memories/api/AGENTS.md", "# API\n");

  const ProviderPlan codex = plan(Provider::codex);
  EXPECT_TRUE(codex.skipped.empty());
  std::vector<std::string> places;
  for (const auto& [key, copy] : codex.planned) places.push_back(copy.target_path.string());
  // Places follow key order, `agents/`, `memories/`, `skills/`, and `SKILL.md` sorts before
  // `forms.md` because capitals come first. The command is in neither list: a source without a
  // place is left out silently and is not a skip.
  EXPECT_THAT(places, ElementsAre(".codex/agents/reviewer.toml", "api/AGENTS.md", ".agents/skills/pdf/SKILL.md",
                                  ".agents/skills/pdf/forms.md"));
  // A verbatim copy is its source's hash and length; a translation is its own text.
  const PlannedCopy& memory = codex.planned.at("memories/api/AGENTS.md");
  // A verbatim copy carries no content, so whoever writes it must take the bytes from the source;
  // hash and size describe that source, here 6 bytes for "# API" and its newline.
  EXPECT_TRUE(memory.verbatim);
  EXPECT_TRUE(memory.content.empty());
  EXPECT_EQ(memory.size, 6u);
  EXPECT_EQ(memory.content_hash, veltrix::file_hash_for_sync("# API\n"));
  const PlannedCopy& agent = codex.planned.at("agents/reviewer.md");
  EXPECT_FALSE(agent.verbatim);
  // For a translation both values come from the converted text, not from the Markdown source.
  EXPECT_EQ(agent.size, agent.content.size());
  EXPECT_EQ(agent.content_hash, veltrix::file_hash_for_sync(agent.content));

  // Antigravity has no place for a named context's skills, commands or memories.
  const ProviderPlan antigravity = plan(Provider::antigravity);
  // Of the five sources only the agent remains for this layout.
  ASSERT_EQ(antigravity.planned.size(), 1u);
  EXPECT_EQ(antigravity.planned.begin()->second.target_path, ".agents/agents/reviewer.md");
}

TEST_F(Planning, ARefusedSourceIsSkippedWithItsReason) {
  put("agents/explorer.md", agent_text("Explorer"));
  put("agents/broken.md", "---\nname: broken\n---\nNo description.\n");
  put("skills/bad/SKILL.md", "---\nname: bad\n---\nNo description.\n");
  const ProviderPlan codex = plan(Provider::codex);
  EXPECT_TRUE(codex.planned.empty());
  ASSERT_EQ(codex.skipped.size(), 3u);
  // A source that fails validation gets this longer text, which promises that the installed copy
  // stays. The built-in name is refused by the translator, and its reason appears as it was given.
  EXPECT_THAT(codex.skipped[0], Pair("agents/broken.md", StartsWith("The source is invalid; its last valid "
                                                                     "installation is preserved: ")));
  EXPECT_THAT(codex.skipped[1],
              Pair("agents/explorer.md", "agent name `Explorer` is a Codex built-in and cannot be deployed"));
  EXPECT_THAT(codex.skipped[2], Pair("skills/bad/SKILL.md", StartsWith("The source is invalid")));
}

TEST_F(Planning, OfCollidingNamesTheSmallestStemKeepsTheName) {
  // "Reviewer" and "' reviewer '" collide, so names are compared without outer spaces and without
  // regard to case. The stem `reviewer` sorts before `z-review` and keeps the name.
  put("agents/reviewer.md", agent_text("Reviewer"));
  put("agents/z-review.md", agent_text("' reviewer '"));
  put("agents/other.md", agent_text("other"));

  const ProviderPlan codex = plan(Provider::codex);
  EXPECT_TRUE(codex.planned.contains("agents/reviewer.md"));
  EXPECT_TRUE(codex.planned.contains("agents/other.md"));
  EXPECT_FALSE(codex.planned.contains("agents/z-review.md"));
  // The first name in the reason is the loser's, trimmed; the second is the winner's file stem.
  // They are alike here only by the choice of names.
  EXPECT_THAT(codex.skipped, ElementsAre(Pair("agents/z-review.md", "agent name `reviewer` is already deployed by "
                                                                     "`reviewer` \xE2\x80\x94 Codex keys subagents by "
                                                                     "name")));
  // Codex lists the loser as skipped, Antigravity as withdrawn. The lists are not interchangeable:
  // exclude_skipped_snapshots takes skipped keys out of the classification, so that their
  // installed copies are not deleted.
  EXPECT_TRUE(codex.withdrawn.empty());

  const ProviderPlan antigravity = plan(Provider::antigravity);
  EXPECT_FALSE(antigravity.planned.contains("agents/z-review.md"));
  EXPECT_TRUE(antigravity.skipped.empty());
  EXPECT_THAT(antigravity.withdrawn,
              ElementsAre(Pair("agents/z-review.md", "agent name `reviewer` is already deployed by `reviewer` "
                                                     "\xE2\x80\x94 Antigravity keeps one agent per name")));
}

TEST_F(Planning, AnUnchangedAgentIsTranslatedOnce) {
  put("agents/a.md", agent_text("a"));
  put("agents/b.md", agent_text("b"));
  plan(Provider::codex);
  plan(Provider::codex);
  // Two agents planned twice cost two translations, not four.
  EXPECT_EQ(cache.translations_performed, 2u);
  put("agents/a.md", agent_text("a", "Another body.\n"));
  const ProviderPlan again = plan(Provider::codex);
  // Only the changed agent is translated again; `agents/b.md` is still answered from the cache.
  EXPECT_EQ(cache.translations_performed, 3u);
  EXPECT_THAT(again.planned.at("agents/a.md").content, HasSubstr("Another body."));
}

// Enough sources that they are hashed and translated on several threads: each copy is
// the one translation gives, refusals and collisions come in key order, and the cache
// holds every outcome once.
TEST_F(Planning, ManySourcesPlanAsEachAloneWould) {
  std::map<std::string, std::string> agents;
  for (int i = 0; i < 80; ++i) {
    // Starting at 100 keeps all stems at three digits, so that key order is also number order.
    const std::string stem = "a" + std::to_string(100 + i);
    // Every tenth agent is refused, every seventh takes the name of a100.
    const std::string text = i % 10 == 5   ? "---\nname: " + stem + "\n---\nNo description.\n"
                             : i % 7 == 3 ? agent_text("a100")
                                          : agent_text(stem, "Body " + std::to_string(i) + ".\n");
    agents.emplace("agents/" + stem + ".md", text);
    put("agents/" + stem + ".md", text);
    put("skills/s" + std::to_string(i) + "/SKILL.md", skill_text("s" + std::to_string(i)));
  }
  const ProviderPlan codex = plan(Provider::codex);
  std::vector<std::string> skipped_order;
  std::size_t refused = 0;
  std::size_t collided = 0;
  for (const auto& [key, reason] : codex.skipped) {
    skipped_order.push_back(key);
    refused += reason.starts_with("The source is invalid") ? 1 : 0;
    collided += reason.starts_with("agent name `a100` is already deployed by `a100`") ? 1 : 0;
  }
  // The refused ones are i = 5, 15 and so on up to 75, which makes 8.
  EXPECT_EQ(refused, 8u);
  // Eleven values of i leave 3 when divided by 7, but 45 is among the refused, as that case is
  // tested first. So 10 agents really ask for the name a100.
  EXPECT_EQ(collided, 10u);
  // The refusals in key order, then the collision losers in key order.
  EXPECT_TRUE(std::is_sorted(skipped_order.begin(), skipped_order.begin() + refused));
  // The list is two sorted stretches and not one: a loser with a low stem still comes after every
  // refusal.
  EXPECT_TRUE(std::is_sorted(skipped_order.begin() + refused, skipped_order.end()));
  std::size_t planned_agents = 0;
  for (const auto& [key, text] : agents) {
    const auto found = codex.planned.find(key);
    // Refused and losing agents have no planned copy; the count after the loop makes sure that no
    // others are missing.
    if (found == codex.planned.end()) continue;
    ++planned_agents;
    auto alone = translate_agent_copy(Provider::codex, "acme", key, text);
    ASSERT_TRUE(alone.has_value()) << key;
    EXPECT_EQ(found->second.content, alone->text) << key;
    EXPECT_EQ(found->second.content_hash, veltrix::file_hash_for_sync(alone->text)) << key;
  }
  EXPECT_EQ(planned_agents, 80u - 8u - 10u);
  EXPECT_EQ(codex.planned.at("skills/s42/SKILL.md").content_hash, veltrix::file_hash_for_sync(skill_text("s42")));
  // The ten losers are among these 72, since an agent loses its name only after its own
  // translation succeeded.
  EXPECT_EQ(cache.translations_performed, 80u - 8u);  // a refusal by validation never reaches the translator
  EXPECT_EQ(cache.entries.size(), 80u - 8u);
  // Planned again from what the cache knows: the same plan, holding no translated text.
  ProviderPlan bare = codex;
  // The second plan finds each agent in the cache, which supplies hash and size but no text, so
  // the texts must be emptied before the plans can be equal.
  for (auto& [key, copy] : bare.planned) copy.content = veltrix::SharedText();
  EXPECT_EQ(plan(Provider::codex), bare);
  // The count has not moved, so the second plan translated nothing.
  EXPECT_EQ(cache.translations_performed, 80u - 8u);
}

// Sources over more than one run of reading: a name taken in the first run collides
// with one in the last, the refusals of every run come in key order, and every copy is
// the one its source alone gives.
TEST_F(Planning, SourcesOverSeveralReadingRunsPlanAsOneRunWould) {
  // The fixed keys expected below hold only while n lies between 251 and 300: the refused skill
  // needs i = 250 to exist, and i = 300 would add a third refused agent.
  const std::size_t n = scan::kReadRun + 40;  // as many agents and skills: three runs
  std::map<std::string, std::string> agents;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string stem = "a" + std::to_string(1000 + i);
    // Refused are i = 60 and i = 180. The last agent takes the name of the first, so the collision
    // spans the whole list of agents.
    const std::string text = i % 120 == 60 ? "---\nname: " + stem + "\n---\nNo description.\n"
                             : i == n - 1  ? agent_text("a1000")
                                           : agent_text(stem);
    agents.emplace("agents/" + stem + ".md", text);
    put("agents/" + stem + ".md", text);
    const std::string skill = "s" + std::to_string(1000 + i);
    put("skills/" + skill + "/SKILL.md",
        i == 250 ? "---\nname: " + skill + "\n---\nNo description.\n" : skill_text(skill));
  }
  // Only its lifetime matters: the plan below is made while it is alive.
  const scan::SourceReadScope cycle;
  const ProviderPlan codex = plan(Provider::codex);
  std::vector<std::string> skipped;
  for (const auto& [key, reason] : codex.skipped) skipped.push_back(key);
  // The losing agent stands last, even after a skill, although `agents/` sorts before `skills/`.
  // Refusals from all runs come first and collisions follow.
  EXPECT_THAT(skipped, ElementsAre("agents/a1060.md", "agents/a1180.md", "skills/s1250/SKILL.md",
                                   "agents/a" + std::to_string(1000 + n - 1) + ".md"));
  EXPECT_THAT(codex.skipped.back().second, StartsWith("agent name `a1000` is already deployed by `a1000`"));
  // Of 2n sources four are missing: two refused agents, one refused skill and one loser.
  ASSERT_EQ(codex.planned.size(), 2 * n - 4);
  for (const auto& [key, text] : agents) {
    const auto found = codex.planned.find(key);
    if (found == codex.planned.end()) continue;
    auto alone = translate_agent_copy(Provider::codex, "acme", key, text);
    ASSERT_TRUE(alone.has_value()) << key;
    EXPECT_EQ(found->second.content, alone->text) << key;
    EXPECT_EQ(found->second.content_hash, veltrix::file_hash_for_sync(alone->text)) << key;
  }
  // The first skill, the one just before the refused i = 250, and the last: places where a copy
  // paired with its neighbour's hash or size would show.
  for (const std::size_t i : {std::size_t{0}, std::size_t{249}, n - 1}) {
    const std::string skill = "s" + std::to_string(1000 + i);
    const std::string key = "skills/" + skill + "/SKILL.md";
    const PlannedCopy& copy = codex.planned.at(key);
    EXPECT_EQ(copy.content_hash, veltrix::file_hash_for_sync(skill_text(skill))) << key;
    EXPECT_EQ(copy.size, skill_text(skill).size()) << key;
  }
}

// Which agent keeps a name depends on all agents. If a batch held only the loser of a collision,
// it would be planned as if the name were free, so one agent in the batch brings in the rest.
TEST(BatchPlanningSources, AnAgentInTheBatchBringsEveryAgent) {
  const ObservationMap all{{"agents/a.md", {}},   {"agents/b.md", {}},          {"commands/c.md", {}},
                           {"memories/AGENTS.md", {}}, {"skills/s/SKILL.md", {}}};
  const auto keys_of = [](const ObservationMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, observation] : map) keys.push_back(key);
    return keys;
  };
  EXPECT_THAT(keys_of(batch_planning_sources(all, {"commands/c.md", "skills/s/SKILL.md"})),
              ElementsAre("commands/c.md", "skills/s/SKILL.md"));
  // `agents/a.md` was not in the batch and comes along; the command and the skill do not.
  EXPECT_THAT(keys_of(batch_planning_sources(all, {"agents/b.md", "memories/AGENTS.md"})),
              ElementsAre("agents/a.md", "agents/b.md", "memories/AGENTS.md"));
}

// The layouts of one context keep their plans from one shared basis; what one layout
// keeps or lets go leaves the other's plans as they were.
TEST(KeptPlans, EachLayoutFindsOnlyItsOwnPlansForItsBasis) {
  const std::filesystem::path root = "/kept-plans-test-root";
  const ObservationMap sources{{"agents/a.md", {"h-a", "t"}}, {"skills/s/SKILL.md", {"h-s", "t"}}};
  const ObservationMap fewer{{"skills/s/SKILL.md", {"h-s", "t"}}};
  const content_memo::SourcesSeen seen{{{"agents/a.md", {1, 2, 3, 4, 5}}}, true};
  // Same files as `seen`; only the flag differs, so the effect seen further down is due to it
  // alone.
  const content_memo::SourcesSeen unsettled{seen.files, false};
  const KeySet memories;
  const PlanBasis basis{seen, memories};
  // These plans hold no translated text, so they are kept as the very objects handed in, and the
  // comparisons below are of pointers. The marker only makes a plan recognisable.
  const auto plan_named = [](const std::string& key) {
    auto plan = std::make_shared<ProviderPlan>();
    plan->skipped.emplace_back(key, "marker");
    return std::shared_ptr<const ProviderPlan>(std::move(plan));
  };
  const auto codex = plan_named("codex"), antigravity = plan_named("antigravity"), fewer_codex = plan_named("fewer");
  keep_provider_plan(Provider::codex, root, "acme", sources, basis, codex);
  keep_provider_plan(Provider::antigravity, root, "acme", sources, basis, antigravity);
  // A second set of sources gets an entry beside the first and does not replace it, as the lookups
  // below show.
  keep_provider_plan(Provider::codex, root, "acme", fewer, basis, fewer_codex);

  const auto kept = [&](Provider provider, const ObservationMap& of, const PlanBasis& with) {
    return kept_provider_plan(provider, root, "acme", of, with);
  };
  EXPECT_EQ(kept(Provider::codex, sources, basis), codex);
  EXPECT_EQ(kept(Provider::antigravity, sources, basis), antigravity);
  EXPECT_EQ(kept(Provider::codex, fewer, basis), fewer_codex);
  // Codex has a plan for these sources, but the other layout kept none and must not be given it.
  EXPECT_EQ(kept(Provider::antigravity, fewer, basis), nullptr);
  // One number of one file differs, 6 in place of 5, and that is enough for the kept plan not to
  // be found.
  const content_memo::SourcesSeen other_seen{{{"agents/a.md", {1, 2, 3, 4, 6}}}, true};
  EXPECT_EQ(kept(Provider::codex, sources, PlanBasis{other_seen, memories}), nullptr);
  // The second half of the basis counts as well: another set of memories, with the same files
  // seen, finds nothing.
  EXPECT_EQ(kept(Provider::codex, sources, PlanBasis{seen, KeySet{"memories/x/AGENTS.md"}}), nullptr);

  // An unsettled basis drops what one layout kept for those sources, not the other's.
  keep_provider_plan(Provider::codex, root, "acme", sources, PlanBasis{unsettled, memories}, plan_named("late"));
  // Null rather than "late": the old plan is gone and the new one has not taken its place.
  EXPECT_EQ(kept(Provider::codex, sources, basis), nullptr);
  EXPECT_EQ(kept(Provider::antigravity, sources, basis), antigravity);
  EXPECT_EQ(kept(Provider::codex, fewer, basis), fewer_codex);
  // The store outlives this test, so every plan it kept is dropped again, by the same unsettled
  // basis.
  for (const Provider provider : {Provider::codex, Provider::antigravity}) {
    for (const ObservationMap* of : {&sources, &fewer}) {
      keep_provider_plan(provider, root, "acme", *of, PlanBasis{unsettled, memories}, plan_named("gone"));
    }
  }
  EXPECT_EQ(kept(Provider::antigravity, sources, basis), nullptr);
}

// A kept plan is the plan made, but for its translated texts: a later cycle that
// writes a copy translates it again. A plan holding none is kept as it is.
TEST(KeptPlans, AKeptPlanHoldsNoTranslatedText) {
  const std::filesystem::path root = "/kept-plans-text-root";
  const ObservationMap sources{{"agents/a.md", {"h-a", "t"}}, {"skills/s/SKILL.md", {"h-s", "t"}}};
  const content_memo::SourcesSeen seen{{{"agents/a.md", {1, 2, 3, 4, 5}}}, true};
  const KeySet memories;
  const PlanBasis basis{seen, memories};
  auto made = std::make_shared<ProviderPlan>();
  // The text is 11 bytes long, as the last field says. Hash and size must survive the loss of the
  // text, since they are what is left to compare a copy with.
  made->planned.emplace("agents/a.md", PlannedCopy{".codex/agents/a.toml", std::string("name = \"a\"\n"), "h-t", 0,
                                                   false, 11});
  made->planned.emplace("skills/s/SKILL.md", PlannedCopy{".agents/skills/s/SKILL.md", {}, "h-s", 0, true, 5});
  made->skipped.emplace_back("agents/b.md", "refused");
  keep_provider_plan(Provider::codex, root, "acme", sources, basis, made);
  const auto kept = kept_provider_plan(Provider::codex, root, "acme", sources, basis);
  ASSERT_NE(kept, nullptr);
  ProviderPlan bare = *made;
  bare.planned.at("agents/a.md").content = veltrix::SharedText();
  // Compared by value: the kept plan is a stripped duplicate, not the object handed in.
  EXPECT_EQ(*kept, bare);
  EXPECT_EQ(made->planned.at("agents/a.md").content, "name = \"a\"\n");  // the maker's own stays whole

  const auto without = std::make_shared<const ProviderPlan>(bare);
  keep_provider_plan(Provider::antigravity, root, "acme", sources, basis, without);
  // Compared by pointer: with no text to strip, the same object is stored and no duplicate is
  // made.
  EXPECT_EQ(kept_provider_plan(Provider::antigravity, root, "acme", sources, basis), without);
}

// A cycle over many contexts keeps about the budget's worth of plans: past it the plans
// of the contexts least recently kept or found go; the one just kept stays, even alone
// over the budget.
TEST(KeptPlans, PastTheBudgetTheLeastRecentlyUsedContextsGo) {
  const std::filesystem::path root = "/kept-plans-budget-test-root";
  const ObservationMap sources{{"skills/s/SKILL.md", {"h-s", "t"}}};
  const content_memo::SourcesSeen seen{{{"skills/s/SKILL.md", {1, 2, 3, 4, 5}}}, true};
  const KeySet memories;
  const PlanBasis basis{seen, memories};
  // The weight of a plan is set by the length of a skip reason, which stays in the kept plan,
  // whereas translated text would be dropped and weigh nothing.
  const auto plan_of = [](std::size_t bytes) {
    auto plan = std::make_shared<ProviderPlan>();
    plan->planned.emplace("skills/s/SKILL.md", PlannedCopy{".agents/skills/s/SKILL.md", {}, "h", 0, true});
    plan->skipped.emplace_back("agents/a.md", std::string(bytes, 'x'));
    return std::shared_ptr<const ProviderPlan>(std::move(plan));
  };
  const auto keep = [&](const std::string& context, std::size_t bytes) {
    keep_provider_plan(Provider::codex, root, context, sources, basis, plan_of(bytes));
  };
  // Asking is itself a use and moves the context to the front, so the checks below cannot be
  // reordered freely.
  const auto kept = [&](const std::string& context) {
    return kept_provider_plan(Provider::codex, root, context, sources, basis) != nullptr;
  };
  // Two such plans fit the budget. Three go slightly past it, because each plan weighs a little
  // more than its reason text.
  const std::size_t third = kKeptPlanBytes / 3;
  keep("a", third);
  keep("b", third);
  EXPECT_TRUE(kept("a"));  // found: "b" is now the least recently used
  keep("c", third);
  EXPECT_TRUE(kept("a"));
  // Dropping one plan is enough to be back within the budget, so `a` and `c` both stay.
  EXPECT_FALSE(kept("b"));
  EXPECT_TRUE(kept("c"));

  // One byte over the budget by its reason alone, so nothing else can stay beside it.
  keep("big", kKeptPlanBytes + 1);
  EXPECT_TRUE(kept("big"));
  EXPECT_FALSE(kept("a"));
  EXPECT_FALSE(kept("c"));
  // Its own smaller plan replaces it and makes room again.
  keep("big", third);
  // Two thirds are in use now. If the old large plan of `big` were still counted, keeping `d`
  // would push `big` out.
  keep("d", third);
  EXPECT_TRUE(kept("big"));
  EXPECT_TRUE(kept("d"));

  const content_memo::SourcesSeen unsettled{seen.files, false};
  // Every context is let go at the end, as the budget is shared and leftovers would weigh on other
  // tests. The empty plan passed in is not kept.
  for (const char* context : {"a", "b", "c", "d", "big"}) {
    keep_provider_plan(Provider::codex, root, context, sources, PlanBasis{unsettled, memories}, plan_of(0));
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
