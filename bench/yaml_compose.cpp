// The YAML reading that the mount spends most of its parse in: every flow of a
// generated corpus of 10,000 artifacts, written as the data folder holds it, composed
// into a node tree alone and then read into its record, on one thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/model/flow.hpp"
#include "core/yaml/parser.hpp"
#include "mixed_corpus.hpp"

namespace {

const std::vector<std::string>& flow_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    for (const auto& flow : veltrix::bench::mixed_corpus(10'000).flows) {
      auto text = flow.to_yaml_string();
      if (!text) throw std::runtime_error(text.error());
      made.push_back(std::move(*text));
    }
    return made;
  }();
  return texts;
}

void BM_ComposeFlows(benchmark::State& state) {
  const auto& texts = flow_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto root = veltrix::yaml::parse_document(text);
      if (!root) state.SkipWithError(root.error().c_str());
      benchmark::DoNotOptimize(root);
    }
  }
  state.counters["flows"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_ComposeFlows)->Unit(benchmark::kMillisecond);

void BM_ReadFlows(benchmark::State& state) {
  const auto& texts = flow_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto flow = veltrix::model::Flow::from_yaml_str(text);
      if (!flow) state.SkipWithError(flow.error().c_str());
      benchmark::DoNotOptimize(flow);
    }
  }
}
BENCHMARK(BM_ReadFlows)->Unit(benchmark::kMillisecond);

}  // namespace
