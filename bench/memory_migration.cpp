// The legacy memory migration's plan over a data folder without legacy files, as every
// boot and activation runs it: the walk of each context's `memories` folder (nothing
// else of the data folder is read). The folder is the workspace benchmark's mix at N
// artifacts (5% of them memories, spread over the contexts and `global`), written once
// per size; the plan runs on a warm page cache. `maxrss_MiB` is the process's peak,
// generation included.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/data_folder/memory_rename.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace {

using namespace veltrix;

void BM_MemoryMigrationPlan(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  std::string pattern = (std::filesystem::temp_directory_path() / "veltrix-bench-memories-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
  const std::filesystem::path root = pattern;
  const std::size_t each = artifacts / 20;
  const bench::DeployableCounts deployables{each, each, each, each};
  bench::write_data_folder(root, bench::mixed_corpus(artifacts - deployables.total()), deployables);

  std::size_t records = 0;
  for (auto _ : state) {
    auto plan = veltrix_lib::data_folder::memory_rename::migrate_legacy_memories(root);
    records += plan.size();
    benchmark::DoNotOptimize(plan);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (records != 0) state.SkipWithError("the generated folder holds legacy memories");

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["memories"] = static_cast<double>(deployables.memories);
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_MemoryMigrationPlan)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
