// Validation of prompts whose embeddings form long chains, cycles and diamonds:
// the embedding walk must stay linear in the prompts it reaches.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "core/validate/flow.hpp"
#include "core/validate/prompt.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace {

using namespace veltrix;

// Validates the first prompt of `prompts` against the corpus of all of them.
void validate_first(benchmark::State& state, const std::vector<model::Prompt>& prompts) {
  const resolve::Corpus corpus = bench::corpus_of(prompts);
  const model::Prompt& root = prompts.front();
  for (auto _ : state) {
    validate::Findings findings = validate::validate_prompt(root, corpus);
    benchmark::DoNotOptimize(findings);
  }
  state.counters["prompts"] = static_cast<double>(prompts.size());
}

void BM_ValidateChain(benchmark::State& state) {
  validate_first(state, bench::embedding_chain(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ValidateChain)->Arg(17)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A chain whose last prompt embeds the first: the cycle path is the whole chain.
void BM_ValidateClosedChain(benchmark::State& state) {
  std::vector<model::Prompt> prompts = bench::embedding_chain(static_cast<std::size_t>(state.range(0)));
  prompts.back().body.push_back(bench::generated_prompt("x", {prompts.front().slug}).body.back());
  validate_first(state, prompts);
}
BENCHMARK(BM_ValidateClosedChain)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_ValidateCycle(benchmark::State& state) {
  validate_first(state, bench::embedding_cycle(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ValidateCycle)->Arg(5)->Unit(benchmark::kMicrosecond);

// 2^levels paths from the top over 2*levels+1 prompts.
void BM_ValidateDiamond(benchmark::State& state) {
  validate_first(state, bench::embedding_diamond(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ValidateDiamond)->Arg(16)->Arg(40)->Unit(benchmark::kMicrosecond);

// What the sidebar does: every prompt and flow of a data folder-like corpus.
void BM_ValidateMixedCorpus(benchmark::State& state) {
  const bench::MixedCorpus mixed = bench::mixed_corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t findings = 0;
    for (const model::Prompt& prompt : mixed.prompts) findings += validate::validate_prompt(prompt, mixed.corpus).size();
    for (const model::Flow& flow : mixed.flows) findings += validate::validate_flow(flow, mixed.corpus).size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["artifacts"] = static_cast<double>(mixed.artifacts);
}
BENCHMARK(BM_ValidateMixedCorpus)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
