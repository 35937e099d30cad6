// The agent translation cache: one translation per unchanged source, separate entries
// per context and provider, cached failures, and the merge of a pass's fork; the texts
// that copied plans share.
#include "app/sync/provider_sync/translation_cache.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/provider_sync/plan.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

// A translator that counts its runs and fails for sources that say so. The agent's name
// is its source, so a long source makes a large entry.
struct CountingTranslator {
  // Counts failed translations as well, which lets a test see whether a cached failure was reused.
  int runs = 0;
  // Provider, context and source all go into the text, so an entry served for the wrong key shows
  // up in the comparison: codex, alpha and "one\n" give "codex/alpha:one\n".
  AgentTranslation translate(Provider provider, std::string_view context, std::string_view source) {
    ++runs;
    if (source.starts_with("broken")) return std::unexpected(std::string("front matter does not read"));
    return TranslatedAgent{std::string(source), std::string(veltrix::sync::provider_id(provider)) + "/" +
                                                    std::string(context) + ":" + std::string(source)};
  }
};

struct Lookup {
  std::string context;
  Provider provider;
  std::string relative;
  std::string source;
};

// As a plan asks the cache: the kept outcome for the source's text, else a translation
// kept for the next time.
KeptTranslation look_up(AgentTranslationCache& cache, CountingTranslator& translator, const Lookup& at) {
  // The hash ignores the style of line endings, so "one\r\n" finds what was kept for "one\n".
  const std::string hash = veltrix::file_hash_for_sync(at.source);
  // A hit needs the same provider, context and path and also the same hash; an entry kept for
  // another text counts as a miss. The result is copied out because the pointer refers to the
  // cache's own entry.
  if (const KeptTranslation* kept = kept_agent_translation(cache, at.provider, at.context, at.relative, hash)) {
    return *kept;
  }
  // A refusal passes through digest_of as an error and is kept like a success, so a broken source
  // is not translated again until its text changes.
  KeptTranslation made = digest_of(translator.translate(at.provider, at.context, at.source));
  keep_agent_translation(cache, at.provider, at.context, at.relative, hash, made);
  return made;
}

// For successful outcomes only: the dereference relies on digest_of returning a value when it is
// given a TranslatedAgent.
TranslationDigest digest(const std::string& name, const std::string& text) {
  return *digest_of(TranslatedAgent{name, text});
}

// The steps run in order against one cache and each builds on the entries left by those before it,
// so moving or inserting a step changes the later counts.
TEST(AgentTranslationCache, TranslatesOnlyWhatItHasNotSeenWithThatText) {
  struct Step {
    const char* label;
    Lookup at;
    // The running total since the first step, not the runs of this step; a repeat of the previous
    // number means a cache hit.
    int runs_after;
    std::string name;  // the answer's; empty: the failure
    std::string text;
  };
  const Step steps[] = {
      {"first target", {"alpha", Provider::codex, "agents/a.md", "one\n"}, 1, "one\n", "codex/alpha:one\n"},
      {"second target, same pass", {"alpha", Provider::codex, "agents/a.md", "one\n"}, 1, "one\n",
       "codex/alpha:one\n"},
      {"only the line endings changed", {"alpha", Provider::codex, "agents/a.md", "one\r\n"}, 1, "one\n",
       "codex/alpha:one\n"},
      {"the text changed", {"alpha", Provider::codex, "agents/a.md", "two\n"}, 2, "two\n", "codex/alpha:two\n"},
      {"and back", {"alpha", Provider::codex, "agents/a.md", "one\n"}, 3, "one\n", "codex/alpha:one\n"},
      {"another context", {"beta", Provider::codex, "agents/a.md", "one\n"}, 4, "one\n", "codex/beta:one\n"},
      {"another provider", {"alpha", Provider::antigravity, "agents/a.md", "one\n"}, 5, "one\n",
       "antigravity/alpha:one\n"},
      {"a failure", {"alpha", Provider::codex, "agents/b.md", "broken\n"}, 6, "", ""},
      {"the failure again", {"alpha", Provider::codex, "agents/b.md", "broken\n"}, 6, "", ""},
  };
  AgentTranslationCache cache;
  CountingTranslator translator;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    const KeptTranslation answer = look_up(cache, translator, step.at);
    // An empty name marks a failure, so a step cannot expect a successful answer with an empty
    // name.
    if (step.name.empty()) {
      EXPECT_EQ(answer, std::unexpected(std::string("front matter does not read")));
    } else {
      EXPECT_EQ(answer, digest(step.name, step.text));
    }
    EXPECT_EQ(translator.runs, step.runs_after);
    // The cache's own counter has to agree with the translator's, hits adding to neither.
    EXPECT_EQ(cache.translations_performed, static_cast<std::uint64_t>(step.runs_after));
  }
  // Six runs leave four entries because a key holds just its latest text: agents/a.md for codex in
  // alpha was translated three times, which is also why going back to "one\n" cost a run.
  EXPECT_EQ(cache.entries.size(), 4u);
}

TEST(AgentTranslationCache, ADigestIsTheTextsHashAndLengthAndTheNameOrTheRefusal) {
  // The "\r\n" matters: the length is that of the raw text, 17 bytes with the carriage return,
  // although the hash treats both line endings alike.
  const std::string text = "name = \"a\"\r\nbody\n";
  EXPECT_EQ(digest_of(TranslatedAgent{"a", text}),
            (TranslationDigest{"a", veltrix::sync::SnapshotText(veltrix::file_hash_for_sync(text)), text.size()}));
  EXPECT_EQ(digest_of(std::unexpected(std::string("unmappable artifact"))),
            std::unexpected(std::string("unmappable artifact")));
}

// The fork holds a newer text for a.md than the runtime, and the merge must let the fork win while
// the untouched entry survives.
TEST(AgentTranslationCache, AMergeReplacesEntriesOfTheSameKey) {
  AgentTranslationCache runtime;
  CountingTranslator translator;
  const Lookup kept{"alpha", Provider::codex, "agents/kept.md", "kept\n"};
  const Lookup changed{"alpha", Provider::codex, "agents/a.md", "old\n"};
  look_up(runtime, translator, kept);
  look_up(runtime, translator, changed);

  AgentTranslationCache fork = runtime.fork(Provider::codex, "alpha");
  // A fork starts counting at zero, so merging can add its count to the runtime's without counting
  // earlier work twice.
  EXPECT_EQ(fork.translations_performed, 0u);
  look_up(fork, translator, {"alpha", Provider::codex, "agents/a.md", "new\n"});
  // A fork made for alpha can still take an entry of another context, and the merge carries it
  // over.
  look_up(fork, translator, {"beta", Provider::codex, "agents/a.md", "new\n"});
  runtime.merge(std::move(fork));

  // Three keys: kept.md and a.md in alpha, and a.md in beta. The new a.md took the place of the
  // old one.
  EXPECT_EQ(runtime.entries.size(), 3u);
  // Two translations before the fork plus two inside it.
  EXPECT_EQ(runtime.translations_performed, 4u);
  const int before = translator.runs;
  // Asked of the runtime, which never translated this text itself, so a hit proves that the entry
  // came from the fork.
  EXPECT_EQ(look_up(runtime, translator, {"alpha", Provider::codex, "agents/a.md", "new\n"}),
            digest("new\n", "codex/alpha:new\n"));
  EXPECT_EQ(look_up(runtime, translator, kept), digest("kept\n", "codex/alpha:kept\n"));
  EXPECT_EQ(translator.runs, before);
}

TEST(KeptPlans, CopiesOfAPlanShareItsTexts) {
  const std::string bytes(4096, 'x');
  ProviderPlan plan;
  plan.planned.emplace("agents/a.md", PlannedCopy{".codex/agents/a.toml", bytes, "h"});
  const ProviderPlan kept = plan;
  // Equal addresses show that the bytes are shared; the value comparison below would hold for a
  // deep copy too.
  EXPECT_EQ(kept.planned.at("agents/a.md").content.data(), plan.planned.at("agents/a.md").content.data());
  EXPECT_EQ(kept, plan);
}

TEST(AgentTranslationCache, AForkOfOneProviderAndContextHoldsOnlyTheirsAndItsMergeKeepsTheRest) {
  AgentTranslationCache runtime;
  CountingTranslator translator;
  const Lookup mine{"alpha", Provider::codex, "agents/a.md", "a\n"};
  const Lookup other_provider{"alpha", Provider::antigravity, "agents/a.md", "a\n"};
  const Lookup other_context{"beta", Provider::codex, "agents/a.md", "a\n"};
  // Three entries with the same path and text, each differing from the first in one other part of
  // the key.
  for (const Lookup& lookup : {mine, other_provider, other_context}) look_up(runtime, translator, lookup);

  AgentTranslationCache fork = runtime.fork(Provider::codex, "alpha");
  // Only the codex entry of alpha is copied, so a pass does not carry the entries of other
  // providers and contexts.
  ASSERT_EQ(fork.entries.size(), 1u);
  EXPECT_EQ(fork.entries.begin()->first, (TranslationKey{"alpha", Provider::codex, "agents/a.md"}));
  EXPECT_EQ(fork.translations_performed, 0u);
  const int before = translator.runs;
  // The fork must answer from the copied entry, or each pass would translate unchanged agents
  // again.
  EXPECT_EQ(look_up(fork, translator, mine), digest("a\n", "codex/alpha:a\n"));
  EXPECT_EQ(translator.runs, before);
  look_up(fork, translator, {"alpha", Provider::codex, "agents/b.md", "b\n"});
  runtime.merge(std::move(fork));

  // The three original entries plus b.md. Entries absent from the fork were never in it, so the
  // merge must not take their absence as a deletion.
  EXPECT_EQ(runtime.entries.size(), 4u);
  const int merged = translator.runs;
  for (const Lookup& lookup : {mine, other_provider, other_context}) look_up(runtime, translator, lookup);
  look_up(runtime, translator, {"alpha", Provider::codex, "agents/b.md", "b\n"});
  // Four lookups without a run show that the surviving entries are still usable, not merely
  // present.
  EXPECT_EQ(translator.runs, merged);
}

// Over many contexts the cache keeps about its budget of translated text: a merge past
// it drops other contexts' entries, never its own, however large.
TEST(AgentTranslationCache, AMergePastTheBudgetDropsOtherContextsButNeverItsOwn) {
  AgentTranslationCache runtime;
  CountingTranslator translator;
  // The translator returns the source as the name, so each agent with this text takes up about a
  // quarter of the budget.
  const std::string quarter(kKeptTranslationBytes / 4, 'x');
  // Follows the course of a real pass: fork, look up, merge. The agents of one context get the
  // paths agents/a0.md, agents/a1.md and so on, so calling it again for a context replaces entries
  // instead of adding them.
  const auto merge_context = [&](const std::string& context, std::size_t agents, const std::string& text) {
    AgentTranslationCache fork = runtime.fork(Provider::codex, context);
    for (std::size_t i = 0; i < agents; ++i) {
      look_up(fork, translator, {context, Provider::codex, "agents/a" + std::to_string(i) + ".md", text});
    }
    runtime.merge(std::move(fork));
  };
  const auto held = [&](const std::string& context) {
    return std::ranges::count_if(runtime.entries, [&](const auto& entry) { return entry.first.context == context; });
  };
  merge_context("alpha", 1, quarter);
  merge_context("beta", 1, quarter);
  merge_context("gamma", 1, "small\n");
  // Two quarters and a small text come to about half the budget, so nothing has to go.
  EXPECT_EQ(held("alpha"), 1);
  EXPECT_EQ(held("beta"), 1);
  EXPECT_EQ(held("gamma"), 1);
  // A translation done again replaces its entry's bytes: merged over and over, it drops nothing.
  for (int round = 0; round < 4; ++round) merge_context("beta", 1, quarter + std::to_string(round));
  // Each round appends another digit, so beta is truly translated again. If replaced bytes still
  // counted, beta alone would stand at five quarters and alpha would have been dropped.
  EXPECT_EQ(held("alpha"), 1);
  EXPECT_EQ(held("beta"), 1);

  // Two quarters more: the first context in key order goes, the rest fit.
  merge_context("delta", 2, quarter);
  // With delta the total is four quarters plus gamma's small text, just past the budget; dropping
  // alpha brings it down to three quarters and the small text.
  EXPECT_EQ(held("alpha"), 0);
  EXPECT_EQ(held("beta"), 1);
  EXPECT_EQ(held("gamma"), 1);
  EXPECT_EQ(held("delta"), 2);

  // A context larger than the budget stays whole, alone.
  merge_context("omega", 5, quarter);
  // Five quarters exceed the budget by themselves, so every other context is dropped and omega
  // still loses nothing. Dropping its own entries would make the next pass translate them again.
  EXPECT_EQ(held("omega"), 5);
  EXPECT_EQ(runtime.entries.size(), 5u);
  const int before = translator.runs;
  for (std::size_t i = 0; i < 5; ++i) {
    look_up(runtime, translator, {"omega", Provider::codex, "agents/a" + std::to_string(i) + ".md", quarter});
  }
  // The five agents are answered by the runtime, so the oversized context is usable after the
  // merge.
  EXPECT_EQ(translator.runs, before);
}

}  // namespace
}  // namespace veltrix_lib::sync::provider_sync
