// The body of the unconfigured-candidates feed, which the interface runs every five
// minutes: the origins registry of a data folder (10 contexts of 10 origins each), the
// walk of a generated home tree of 10,000 or 100,000 folders (ten per folder, five
// levels at most) holding 100 clones of registered origins, the filter against the
// registry file and the diagnostics. The lease protocol around it is not measured. The
// tree stays in the page cache after the first pass. Run one size per process to read
// its peak resident memory ("peak_rss_mib").
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/target_scan.hpp"
#include "app/sync/storage.hpp"
#include "app/target_scan/registry.hpp"
#include "app/target_scan/scan.hpp"
#include "bench_process.hpp"

namespace {

namespace fs = std::filesystem;
namespace discovery = veltrix_lib::commands::target_scan;

constexpr std::size_t kContexts = 10;
constexpr std::size_t kOriginsPerContext = 10;
constexpr std::size_t kClones = 100;

std::string origin(std::size_t n) { return "https://github.com/team/repo-" + std::to_string(n) + ".git"; }

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct Home {
  veltrix::bench::TempFolder root;
  fs::path data() const { return root.path() / "data"; }
  fs::path home() const { return root.path() / "home"; }
  fs::path targets() const { return root.path() / "sync-targets.json"; }

  explicit Home(std::size_t folders) : root("target-discovery") {
    for (std::size_t c = 0; c < kContexts; ++c) {
      std::string list = "match_origins:\n";
      for (std::size_t o = 0; o < kOriginsPerContext; ++o) list += "  - " + origin(c * kOriginsPerContext + o) + "\n";
      write(data() / "contexts" / ("context-" + std::to_string(c)) / "origins.yaml", list);
    }
    // Breadth first, ten children per folder, until `folders` exist below the home.
    std::vector<fs::path> level{home()};
    std::vector<fs::path> leaves;
    std::size_t made = 0;
    while (made < folders) {
      std::vector<fs::path> next;
      for (const fs::path& parent : level) {
        for (int i = 0; i < 10 && made < folders; ++i, ++made) next.push_back(parent / ("d" + std::to_string(i)));
      }
      for (const fs::path& folder : next) fs::create_directories(folder);
      leaves = next;
      level = std::move(next);
    }
    const std::size_t step = leaves.size() / kClones;
    for (std::size_t n = 0; n < kClones; ++n) {
      write(leaves[n * step] / ".git" / "config", "[remote \"origin\"]\n\turl = " + origin(n) + "\n");
    }
  }
};

const Home& home_of(std::size_t folders) {
  static std::map<std::size_t, std::unique_ptr<Home>> made;
  auto& slot = made[folders];
  if (!slot) slot = std::make_unique<Home>(folders);
  return *slot;
}

void UnconfiguredFeed(benchmark::State& state) {
  const Home& h = home_of(static_cast<std::size_t>(state.range(0)));
  std::size_t visited = 0;
  for (auto _ : state) {
    const auto registry = veltrix_lib::target_scan::registry::read_all_context_origins(h.data());
    const auto scanned = veltrix_lib::target_scan::scan({h.home()}, discovery::kWalkBudget, registry);
    const auto targets = veltrix_lib::sync::storage::load_targets(h.targets());
    const auto dismissed = veltrix_lib::sync::storage::load_dismissed(h.targets());
    if (!targets || !dismissed) state.SkipWithError("the targets file did not read");
    auto kept = discovery::filter_unconfigured_candidates(scanned.candidates, *targets, *dismissed, std::nullopt);
    auto diagnostics = discovery::collect_origins_diagnostics(registry);
    if (kept.size() != kClones || scanned.timed_out) state.SkipWithError("the walk missed clones");
    visited = scanned.folders_scanned;
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(diagnostics);
  }
  state.counters["folders"] = static_cast<double>(visited);
  state.counters["folders_per_second"] =
      benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsIterationInvariantRate);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(UnconfiguredFeed)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
