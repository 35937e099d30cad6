// Rendering every prompt and flow of generated corpora with embeds a bounded
// number of levels deep: the time per artifact should not grow with the corpus.
// Also the time a fan-out bomb takes to reach the output bound.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/resolve/render.hpp"
#include "mixed_corpus.hpp"

namespace {

using namespace veltrix;

// Renders each generated prompt and flow once per iteration against the same corpus, which is
// built before the loop and so stays out of the timing.
void BM_RenderCorpus(benchmark::State& state) {
  const bench::MixedCorpus generated = bench::mixed_corpus(static_cast<std::size_t>(state.range(0)));
  resolve::InputValues inputs;
  inputs.set("topic", {resolve::InputValue::Text{"release notes"}});
  inputs.set("detail", {resolve::InputValue::Bool{true}});
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const model::Prompt& prompt : generated.prompts) {
      auto output = resolve::render_prompt(prompt, generated.corpus);
      // A failed render ends the process, so no figure is ever reported for a corpus that rendered
      // only in part.
      if (!output) std::abort();
      // Summed over all iterations, because SetBytesProcessed below expects the total of the run
      // and not that of one pass.
      bytes += output->text.size();
      benchmark::DoNotOptimize(output);
    }
    for (const model::Flow& flow : generated.flows) {
      // The context is looked up through context_ref without a check, so each generated flow must
      // carry one.
      auto output = resolve::render_flow(flow, generated.corpus, inputs,
                                         generated.corpus.context(*flow.context_ref));
      if (!output) std::abort();
      bytes += output->text.size();
      benchmark::DoNotOptimize(output);
    }
  }
  const auto rendered = static_cast<double>(generated.prompts.size() + generated.flows.size());
  state.counters["rendered"] = rendered;
  // The rate flag multiplies by the iterations and divides by the time, and kInvert turns the
  // result over into seconds per render: 500 renders in each of 10 iterations taking 2 s give
  // 2,500 per second, shown as 0.0004 s.
  state.counters["time_per_render"] =
      benchmark::Counter(rendered, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["time_per_artifact"] = benchmark::Counter(static_cast<double>(generated.artifacts),
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RenderCorpus)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Eight references at each of 16 levels: 8^16 copies of the leaf unless stopped.
void BM_RenderFanOutBomb(benchmark::State& state) {
  resolve::Corpus corpus;
  auto ref = [](std::string slug) {
    model::FlowBlock made;
    made.type = model::BlockType::PromptRef;
    made.payload = std::move(slug);
    return made;
  };
  // p1 to p15 each refer eight times to the next slug and p16 is the leaf; the eight references of
  // `top` to p1 make the sixteenth level.
  for (int level = 1; level < 16; ++level) {
    model::Prompt prompt;
    prompt.slug = "p" + std::to_string(level);
    prompt.body.assign(8, ref("p" + std::to_string(level + 1)));
    corpus.insert_prompt(std::move(prompt));
  }
  model::Prompt leaf;
  leaf.slug = "p16";
  leaf.body.push_back(model::FlowBlock{model::BlockType::RichText, "leaf text", false, false, std::nullopt});
  corpus.insert_prompt(std::move(leaf));
  model::Prompt top;
  top.slug = "top";
  top.body.assign(8, ref("p1"));
  for (auto _ : state) {
    auto output = resolve::render_prompt(top, corpus);
    // Success is the failure here: the render has to come back without a value, since a full
    // expansion could not fit in memory.
    if (output) std::abort();
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(BM_RenderFanOutBomb)->Unit(benchmark::kMillisecond);

}  // namespace
