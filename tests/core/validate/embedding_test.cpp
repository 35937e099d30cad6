// The embedding walk: cycles with their paths, the depth limit, what is not
// followed, the candidate text judged before it is stored, and hostile shapes.
#include "core/validate/embedding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus_generator.hpp"
#include "core/parser/prompt.hpp"
#include "core/validate/prompt.hpp"
#include "finding_lines.hpp"
#include "support/cpu_time.hpp"

namespace veltrix::validate {
namespace {

using bench::corpus_of;
using bench::generated_prompt;
using model::ArtifactId;
using testing::Lines;
using testing::lines;

// The text names the limit but neither the depth reached nor a path, so one constant fits prompts
// and flows alike.
const std::string kTooDeep =
    "hard EmbeddingDepthExceeded @artifact: embedding expansion exceeded depth 16 \u2014 not a cycle, but "
    "unusually deep";

// The root's blocks come from the prompt passed in, not from the corpus, so a test can walk a text
// that the corpus lacks or holds in another version.
Lines walk_prompt(const model::Prompt& prompt, const resolve::Corpus& corpus) {
  Findings findings;
  check_embedding_cycles(findings, ArtifactId{ArtifactId::Prompt{prompt.slug}}, prompt.body, corpus);
  return lines(findings);
}

// A flow has no entry in the corpus here; its slug and blocks are all the walk gets to know about
// it.
Lines walk_flow(std::string slug, const std::vector<model::FlowBlock>& blocks, const resolve::Corpus& corpus) {
  Findings findings;
  check_embedding_cycles(findings, ArtifactId{ArtifactId::Flow{std::move(slug)}}, blocks, corpus);
  return lines(findings);
}

// An embed is a block whose type is PromptRef and whose payload is the slug. Nothing checks that
// the slug exists, so tests also use this for missing prompts.
model::FlowBlock prompt_ref(std::string slug) {
  model::FlowBlock block;
  block.type = model::BlockType::PromptRef;
  block.payload = std::move(slug);
  return block;
}

TEST(EmbeddingCycles, SelfEmbedGivesItsPath) {
  const model::Prompt p = generated_prompt("p", {"p"});
  const resolve::Corpus corpus = corpus_of({p});
  Findings findings;
  check_embedding_cycles(findings, ArtifactId{ArtifactId::Prompt{"p"}}, p.body, corpus);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].code, FindingCode::EmbeddingCycle);
  EXPECT_EQ(findings[0].severity, Severity::hard);
  EXPECT_EQ(findings[0].site, FindingSite{ArtifactSite{}});
  EXPECT_EQ(findings[0].message, "embedding cycle: p \u2192 p \u2190 cycle closes here.");
  // The closing slug stands at both ends, so a path has one entry more than the cycle has prompts:
  // a self-embed gives two.
  EXPECT_EQ(findings[0].cycle_path, (std::vector<std::string>{"p", "p"}));
}

// `p1` embeds nothing and is left before `p2` is entered, so it must not linger on the path. The
// flow itself isn't listed either.
TEST(EmbeddingCycles, CycleBelowAFlowStartsWhereItCloses) {
  const resolve::Corpus corpus = corpus_of(
      {generated_prompt("p1", {}), generated_prompt("p2", {"p3"}), generated_prompt("p3", {"p2"})});
  EXPECT_EQ(walk_flow("f", {prompt_ref("p1"), prompt_ref("p2")}, corpus),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: p2 \u2192 p3 \u2192 p2 \u2190 cycle closes "
                  "here. [p2,p3,p2]"});
}

// Two cycles are open to `a`: through `b`, and directly to itself. The walk goes down the first
// block before it looks at the second, so a, b, a is reported and the shorter a, a is not.
TEST(EmbeddingCycles, FirstCycleInBlockOrderWins) {
  const resolve::Corpus corpus = corpus_of({generated_prompt("a", {"b", "a"}), generated_prompt("b", {"a"})});
  EXPECT_EQ(walk_flow("f", {prompt_ref("a")}, corpus),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: a \u2192 b \u2192 a \u2190 cycle closes here. "
                  "[a,b,a]"});
}

TEST(EmbeddingCycles, PlaceholdersAndMissingPromptsAreNotFollowed) {
  // {{context.p}} could name p itself, but only rendering knows.
  const model::Prompt p = generated_prompt("p", {" {{ context.p }} ", "ghost"});
  // `ghost-not` embeds `p` and would close a cycle if `ghost` were matched by prefix; slugs have
  // to match whole.
  EXPECT_EQ(walk_prompt(p, corpus_of({p, generated_prompt("ghost-not", {"p"})})), Lines{});
  // A flow is never on the path: a prompt of the flow's slug is a prompt like any.
  EXPECT_EQ(walk_flow("f", {prompt_ref("f")}, corpus_of({generated_prompt("f", {})})), Lines{});
  // Only prompt_ref blocks embed.
  model::FlowBlock content_ref = prompt_ref("q");
  // The payload still names `q`, which embeds itself, so following this block would report a
  // cycle. No finding means that the type decides, not the payload.
  content_ref.type = model::BlockType::ContentRef;
  EXPECT_EQ(walk_flow("f", {content_ref}, corpus_of({generated_prompt("q", {"q"})})), Lines{});
}

// The same body under a prompt's id would be a self-embed; under a content id it must yield
// nothing.
TEST(EmbeddingCycles, OtherKindsAreNotWalked) {
  const model::Prompt p = generated_prompt("p", {"p"});
  Findings findings;
  check_embedding_cycles(findings, ArtifactId{ArtifactId::Content{"p"}}, p.body, corpus_of({p}));
  EXPECT_TRUE(findings.empty());
}

// `below` counts the prompts beneath the root, so the chain holds one more. With 16 below, the
// prompt as root passes, while a flow above it needs 17 levels and is refused. With 15 below, both
// pass.
TEST(EmbeddingDepth, SixteenNestedPassSeventeenAreRefused) {
  for (std::size_t below : {0u, 1u, 15u, 16u, 17u, 40u}) {
    SCOPED_TRACE(below);
    const auto chain = bench::embedding_chain(below + 1);
    const resolve::Corpus corpus = corpus_of(chain);
    const Lines expected = below > resolve::MAX_EMBED_DEPTH ? Lines{kTooDeep} : Lines{};
    EXPECT_EQ(walk_prompt(chain.front(), corpus), expected);
    // Below a flow the same chain counts one more level: the flow's own embed.
    const Lines from_flow = below + 1 > resolve::MAX_EMBED_DEPTH ? Lines{kTooDeep} : Lines{};
    EXPECT_EQ(walk_flow("f", {prompt_ref(chain.front().slug)}, corpus), from_flow);
  }
}

// The missing prompt can't be entered, yet the embed of it takes a level: 15 below plus the ghost
// makes 16 and passes, 16 plus the ghost makes 17 and is refused.
TEST(EmbeddingDepth, MissingPromptCountsOneLevel) {
  auto chain = bench::embedding_chain(16);  // 15 below chain-0
  chain.back().body.push_back(prompt_ref("ghost"));
  const resolve::Corpus corpus = corpus_of(chain);
  EXPECT_EQ(walk_prompt(chain.front(), corpus), Lines{});
  auto longer = bench::embedding_chain(17);
  longer.back().body.push_back(prompt_ref("ghost"));
  EXPECT_EQ(walk_prompt(longer.front(), corpus_of(longer)), Lines{kTooDeep});
}

// The cycle sits 29 levels down, well past the limit. The walk therefore can't stop at level 16:
// it has to go on looking for a cycle and report the depth only when it finds none.
TEST(EmbeddingDepth, CycleWinsOverDepth) {
  auto chain = bench::embedding_chain(30);
  chain.back().body.push_back(prompt_ref("chain-29"));
  EXPECT_EQ(walk_prompt(chain.front(), corpus_of(chain)),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: chain-29 \u2192 chain-29 \u2190 cycle closes "
                  "here. [chain-29,chain-29]"});
}

// The text being saved is walked, not the copy the corpus still holds.
TEST(EmbeddingCandidate, ClosingACycleIsSeenBeforeItIsStored) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return a
  // prompt. After a failed parse, an empty prompt lets the test run on.
  const auto parse = [](std::string_view text) {
    auto prompt = parser::parse_prompt(text);
    EXPECT_TRUE(prompt) << prompt.error().message();
    return prompt.value_or(model::Prompt{});
  };
  const std::string head = "---\nslug: p\ntitle: P\ndescription: d\n---\n\n";
  // `stored` and `self` share the slug `p` and differ only in their blocks, so either can be the
  // candidate while the corpus holds the other.
  const model::Prompt stored = parse(head + "<!-- block: rich_text -->\nHi\n<!-- /block -->\n");
  const model::Prompt self = parse(head + "<!-- block: prompt_ref slug=p -->\n");
  EXPECT_EQ(walk_prompt(self, corpus_of({stored})),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: p \u2192 p \u2190 cycle closes here. [p,p]"});

  // p1 -> p2 -> p1 closed by the new p1 while the corpus holds the old one.
  const resolve::Corpus pair = corpus_of({generated_prompt("p1", {}), generated_prompt("p2", {"p1"})});
  // Coming back to `p1` closes the cycle by its slug alone. Were the candidate's blocks taken from
  // the corpus, the old `p1`, which embeds nothing, would give no finding.
  EXPECT_EQ(walk_prompt(generated_prompt("p1", {"p2"}), pair),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: p1 \u2192 p2 \u2192 p1 \u2190 cycle closes "
                  "here. [p1,p2,p1]"});

  // A prompt the corpus does not hold at all.
  const resolve::Corpus others = corpus_of({generated_prompt("p2", {"p3"}), generated_prompt("p3", {"new"})});
  EXPECT_EQ(walk_prompt(generated_prompt("new", {"p2"}), others),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: new \u2192 p2 \u2192 p3 \u2192 new \u2190 "
                  "cycle closes here. [new,p2,p3,new]"});

  // Removing the self-reference is judged by the new text too.
  EXPECT_EQ(walk_prompt(stored, corpus_of({self})), Lines{});
}

TEST(EmbeddingCandidate, ValidatePromptWalksTheCandidate) {
  const resolve::Corpus pair = corpus_of({generated_prompt("p1", {}), generated_prompt("p2", {"p1"})});
  // The size check below also shows that a generated prompt raises no other finding in the full
  // validation, which the timed tests further down rely on.
  const Findings findings = validate_prompt(generated_prompt("p1", {"p2"}), pair);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].cycle_path, (std::vector<std::string>{"p1", "p2", "p1"}));
}

// The index answers what the walk answers, for every stored prompt and for flows
// above them; where a cycle is reachable the walk itself runs, so its path is the same.
void expect_index_agrees(const resolve::Corpus& corpus, const std::vector<std::vector<model::FlowBlock>>& flows) {
  const EmbeddingIndex index(corpus);
  corpus.for_each_prompt([&](const model::Prompt& prompt) {
    SCOPED_TRACE(prompt.slug);
    Findings indexed;
    check_embedding_cycles(indexed, ArtifactId{ArtifactId::Prompt{prompt.slug}}, prompt.body, corpus, index);
    EXPECT_EQ(lines(indexed), walk_prompt(prompt, corpus));
  });
  for (std::size_t i = 0; i < flows.size(); ++i) {
    SCOPED_TRACE("flow " + std::to_string(i));
    Findings indexed;
    check_embedding_cycles(indexed, ArtifactId{ArtifactId::Flow{"f"}}, flows[i], corpus, index);
    EXPECT_EQ(lines(indexed), walk_flow("f", flows[i], corpus));
  }
}

std::vector<model::FlowBlock> refs_to(const std::vector<std::string>& slugs) {
  std::vector<model::FlowBlock> blocks;
  for (const std::string& slug : slugs) blocks.push_back(prompt_ref(slug));
  return blocks;
}

TEST(EmbeddingIndex, AgreesWithTheWalkOnEachShape) {
  struct Case {
    const char* name;
    std::vector<model::Prompt> prompts;
  };
  // Takes the chain by value and adds one embed to its last prompt, either a missing slug or one
  // further up, which closes a cycle.
  auto chain_into = [](std::vector<model::Prompt> chain, std::string last_embeds) {
    chain.back().body.push_back(prompt_ref(std::move(last_embeds)));
    return chain;
  };
  // `above` and `beside` lead into the cycle without being part of it, so the index has to know
  // that a cycle can be reached, not just which prompts lie on one.
  std::vector<model::Prompt> reaching = bench::embedding_cycle(3);
  reaching.push_back(generated_prompt("above", {"cycle-1", "ghost"}));
  reaching.push_back(generated_prompt("beside", {"above"}));
  // The three chain lengths surround the limit from both kinds of root. A chain of 17 is 16 deep
  // and passes for its first prompt but not for a flow above it; with 18 both are refused, with 16
  // both pass.
  const std::vector<Case> cases = {
      {"self", {generated_prompt("p", {"p"}), generated_prompt("q", {"p"})}},
      {"self after others", {generated_prompt("p", {"q", "p"}), generated_prompt("q", {})}},
      {"cycle of five", bench::embedding_cycle(5)},
      {"a cycle below", reaching},
      {"chain of 16", bench::embedding_chain(16)},
      {"chain of 17", bench::embedding_chain(17)},
      {"chain of 18", bench::embedding_chain(18)},
      {"chain to a missing prompt", chain_into(bench::embedding_chain(16), "ghost")},
      {"chain closed at its end", chain_into(bench::embedding_chain(30), "chain-12")},
      {"diamond", bench::embedding_diamond(20)},
      {"placeholders", {generated_prompt("p", {" {{ context.p }} ", "{{context.q}}"}), generated_prompt("q", {"q"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const resolve::Corpus corpus = corpus_of(c.prompts);
    std::vector<std::vector<model::FlowBlock>> flows;
    // A flow above each prompt tests each possible entry point; then come one flow that embeds
    // only a missing prompt and one with no blocks.
    for (const model::Prompt& prompt : c.prompts) flows.push_back(refs_to({prompt.slug}));
    flows.push_back(refs_to({"ghost"}));
    flows.push_back({});
    expect_index_agrees(corpus, flows);
  }
}

TEST(EmbeddingIndex, AgreesWithTheWalkOnRandomGraphs) {
  // The fixed seed makes each run build the same graphs, so a failure can be repeated from the
  // round number in the trace.
  std::mt19937 random(121);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const std::size_t count = 1 + random() % 30;
    // Mostly downward embeds (chains and diamonds), some upward ones (cycles), some missing.
    std::vector<model::Prompt> prompts;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::string> embeds;
      const std::size_t n = random() % 4;
      for (std::size_t k = 0; k < n; ++k) {
        const unsigned pick = random() % 20;
        if (pick == 0) {
          embeds.push_back("ghost");
        } else if (pick == 1) {
          // May pick any prompt, including this one or an earlier one, and so is the only branch
          // that can close a cycle.
          embeds.push_back("p" + std::to_string(random() % count));
        } else if (i + 1 < count) {
          // Picks one of the next three prompts, or fewer near the end. With 10 prompts, `p5`
          // embeds one of `p6` to `p8`, and `p8` can only embed `p9`.
          embeds.push_back("p" + std::to_string(i + 1 + random() % std::min<std::size_t>(3, count - i - 1)));
        }
      }
      prompts.push_back(generated_prompt("p" + std::to_string(i), embeds));
    }
    std::vector<std::vector<model::FlowBlock>> flows;
    for (int f = 0; f < 3; ++f) {
      flows.push_back(refs_to({"p" + std::to_string(random() % count), "p" + std::to_string(random() % count)}));
    }
    expect_index_agrees(corpus_of(prompts), flows);
  }
}

// A prompt judged with blocks other than the stored ones, or one the index has not
// seen, is walked.
TEST(EmbeddingIndex, UnknownBlocksAreWalked) {
  resolve::Corpus corpus = corpus_of({generated_prompt("p1", {}), generated_prompt("p2", {"p1"})});
  // Built before the candidate exists and before `p3` is inserted, and not rebuilt, so both checks
  // below meet an index that can't answer for them.
  const EmbeddingIndex index(corpus);
  const model::Prompt candidate = generated_prompt("p1", {"p2"});
  Findings findings;
  check_embedding_cycles(findings, ArtifactId{ArtifactId::Prompt{"p1"}}, candidate.body, corpus, index);
  EXPECT_EQ(lines(findings), walk_prompt(candidate, corpus));
  // Agreement alone would also hold if both sides found nothing; the count makes sure that the
  // cycle was really seen.
  ASSERT_EQ(findings.size(), 1u);

  corpus.insert_prompt(generated_prompt("p3", {"p3"}));
  Findings later;
  check_embedding_cycles(later, ArtifactId{ArtifactId::Flow{"f"}}, refs_to({"p3"}), corpus, index);
  EXPECT_EQ(lines(later), walk_flow("f", refs_to({"p3"}), corpus));
  ASSERT_EQ(later.size(), 1u);
}

// Shapes from a hostile or merely large data folder validate quickly and without
// deep recursion; the timings themselves are measured in the benchmark.
class EmbeddingScale : public ::testing::Test {
 protected:
  static constexpr auto kBound = std::chrono::seconds(1);
  static constexpr std::size_t kChainLength = 100'000;

  // chain-0 -> ... -> chain-99999, built once for the suite.
  static void SetUpTestSuite() { chain_ = new resolve::Corpus(corpus_of(bench::embedding_chain(kChainLength))); }
  // The suite owns the corpus through a raw pointer; googletest calls this once after the last
  // test of the suite.
  static void TearDownTestSuite() {
    delete chain_;
    chain_ = nullptr;
  }

  // Only the validation lies between the two clock readings, not the building of the corpus. Going
  // over the bound is a non-fatal failure, so the findings still reach the caller and are checked
  // too.
  static Findings timed_validate(const model::Prompt& root, const resolve::Corpus& corpus) {
    const auto start = veltrix::testing::thread_cpu_time();
    Findings findings = validate_prompt(root, corpus);
    const auto took = veltrix::testing::thread_cpu_time() - start;
    EXPECT_LT(took, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    return findings;
  }

  static inline resolve::Corpus* chain_ = nullptr;
};

// The root is 99,999 levels above the end, and the whole chain yields a single depth finding, not
// one per level past the limit.
TEST_F(EmbeddingScale, ChainOfAHundredThousand) {
  EXPECT_EQ(lines(timed_validate(*chain_->prompt("chain-0"), *chain_)), Lines{kTooDeep});
}

// The last prompt of the chain, saved with an embed of the first, closes a cycle
// through all of them.
TEST_F(EmbeddingScale, ChainOfAHundredThousandClosedByTheCandidate) {
  // The stored `chain-99999` embeds nothing; only this candidate leads back to the start.
  const model::Prompt candidate = generated_prompt("chain-99999", {"chain-0"});
  const Findings findings = timed_validate(candidate, *chain_);
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_TRUE(findings[0].cycle_path);
  const std::vector<std::string>& path = *findings[0].cycle_path;
  // The path holds the candidate, then `chain-0` to `chain-99998`, then the candidate again.
  // `chain-i` therefore stands at index i + 1, and the last entry has index 100,000.
  ASSERT_EQ(path.size(), kChainLength + 1);
  EXPECT_EQ(path[0], "chain-99999");
  EXPECT_EQ(path[1], "chain-0");
  EXPECT_EQ(path[kChainLength - 1], "chain-99998");
  EXPECT_EQ(path.back(), "chain-99999");
}

TEST_F(EmbeddingScale, IndexOfAHundredThousandChain) {
  const auto start = veltrix::testing::thread_cpu_time();
  const EmbeddingIndex index(*chain_);
  EXPECT_LT(veltrix::testing::thread_cpu_time() - start, kBound);
  // The index gives the true depth, not one capped at the embedding limit: 99,999 embeds lie below
  // the first prompt and none below the last.
  EXPECT_EQ(index.depth("chain-0"), kChainLength - 1);
  EXPECT_EQ(index.depth("chain-99999"), 0u);
}

TEST_F(EmbeddingScale, FiveFileCycle) {
  // Starting from the middle shows that the path begins at the validated prompt and wraps from
  // `cycle-4` to `cycle-0`, whatever order the corpus was filled in.
  const auto cycle = bench::embedding_cycle(5);
  const resolve::Corpus corpus = corpus_of(cycle);
  EXPECT_EQ(lines(timed_validate(cycle[2], corpus)),
            Lines{"hard EmbeddingCycle @artifact: embedding cycle: cycle-2 \u2192 cycle-3 \u2192 cycle-4 \u2192 "
                  "cycle-0 \u2192 cycle-1 \u2192 cycle-2 \u2190 cycle closes here. "
                  "[cycle-2,cycle-3,cycle-4,cycle-0,cycle-1,cycle-2]"});
}

// Paths split and rejoin on the way down, so their number multiplies with the levels. The time
// bound holds only if a prompt reached again isn't walked again.
TEST_F(EmbeddingScale, FortyLevelDiamond) {
  const auto diamond = bench::embedding_diamond(40);
  const resolve::Corpus corpus = corpus_of(diamond);
  EXPECT_EQ(lines(timed_validate(diamond.front(), corpus)), Lines{kTooDeep});
  // Sixteen levels are as deep as allowed, however many paths lead down.
  const auto shallow = bench::embedding_diamond(16);
  EXPECT_EQ(lines(timed_validate(shallow.front(), corpus_of(shallow))), Lines{});
}

// Forty levels would be refused for depth, but the embed from the last prompt back to the top
// makes it a cycle, and that is the one finding. Skipping prompts already walked must not lose it.
TEST_F(EmbeddingScale, DiamondWithACycleAtTheBottom) {
  auto diamond = bench::embedding_diamond(40);
  diamond.back().body.push_back(prompt_ref(diamond.front().slug));
  const resolve::Corpus corpus = corpus_of(diamond);
  const Findings findings = timed_validate(diamond.front(), corpus);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].code, FindingCode::EmbeddingCycle);
  ASSERT_TRUE(findings[0].cycle_path);
  EXPECT_EQ(findings[0].cycle_path->size(), 42u);  // the top, one prompt per level, the top again
}

}  // namespace
}  // namespace veltrix::validate
