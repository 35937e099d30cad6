// The scan that every sync cycle runs for a context and one target: the walk of the
// context's folder, the observation of the target's native copies of every source, and
// the classification of the two maps. Sizes of 1,000 and 10,000 artifacts (skills,
// commands and agents in equal parts, every tenth skill with an asset, one memory);
// the target holds every copy, so the classification finds every key in step. Run one
// size per process to read its peak resident memory ("peak_rss_mib").
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/data/target_layout.hpp"
#include "app/sync/scan.hpp"
#include "core/sync/distribution.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrix_lib::sync;

// One corpus per size in a temp folder, removed at exit.
struct Corpus {
  fs::path root;
  veltrix::bench::SyncCorpus corpus;
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const veltrix::bench::SyncCorpus& corpus(std::size_t artifacts) {
  static std::map<std::size_t, std::unique_ptr<Corpus>> made;
  auto& slot = made[artifacts];
  if (!slot) {
    fs::path root = fs::temp_directory_path() / ("veltrix-sync-scan-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(artifacts));
    fs::remove_all(root);
    slot = std::make_unique<Corpus>();
    slot->root = root;
    slot->corpus = veltrix::bench::write_sync_corpus(root / "data", root / "target", artifacts);
  }
  return slot->corpus;
}

void report(benchmark::State& state, std::size_t artifacts) {
  state.counters["per_artifact"] = benchmark::Counter(static_cast<double>(artifacts),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

veltrix::sync::KeySet keys_of(const veltrix::sync::ObservationMap& map) {
  veltrix::sync::KeySet keys;
  for (const auto& [key, seen] : map) keys.insert(keys.end(), key);
  return keys;
}

void ContextWalk(benchmark::State& state) {
  const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto scan = scan::scan_context_dir(c.data, c.context);
    if (!scan) state.SkipWithError(scan.error().c_str());
    if (scan && scan->sources.size() + 1 < c.artifacts) state.SkipWithError("the walk missed sources");
    benchmark::DoNotOptimize(scan);
  }
  report(state, c.artifacts);
}

void CopyObservation(benchmark::State& state) {
  const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
  const auto keys = keys_of(scan::scan_context_dir(c.data, c.context).value().sources);
  for (auto _ : state) {
    auto copies = scan::observe_copies(c.target, c.context, {}, keys, true);
    if (!copies || copies->size() != keys.size()) state.SkipWithError("the observation missed copies");
    benchmark::DoNotOptimize(copies);
  }
  report(state, c.artifacts);
}

void Classification(benchmark::State& state) {
  const auto& c = corpus(static_cast<std::size_t>(state.range(0)));
  auto sources = scan::scan_context_dir(c.data, c.context).value().sources;
  for (auto& [key, seen] : sources) seen.hash = expected_claude_copy_hash(c.context, key, seen.hash);
  const auto keys = keys_of(sources);
  const auto copies = scan::observe_copies(c.target, c.context, {}, keys, true).value();
  for (auto _ : state) {
    auto classified = veltrix::sync::distribution::diff(sources, copies, keys);
    benchmark::DoNotOptimize(classified);
  }
  report(state, c.artifacts);
}

BENCHMARK(ContextWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyObservation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Classification)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
