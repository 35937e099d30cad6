// The remount of a mounted data folder, as the wizard's `remount_workspace` runs it:
// the exclusive gate, the full activation (memory migration, scaffold and scan of the
// new workspace while the old one is still installed, catalog withdrawal, runtime
// rebuild, swap, watcher, mounted clone, catalog) and the wake-ups, through the command
// dispatcher, in a fresh process per measurement. The data folders are the workspace
// benchmark's generated ones at 1,000 and 10,000 artifacts. The peak resident set holds
// the old and the new workspace together between the load and the swap; the set-up's
// own peak (one workspace) is reported beside it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/data/workspace_state.hpp"
#include "app/ipc/request.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"
#include "core/record/record.hpp"
#include "selected_profile.hpp"
#include "workspace/workspace.hpp"

namespace {

using namespace veltrix;
namespace ipc = veltrix_lib::ipc;
namespace lib = veltrix_lib::lib;
using Clock = std::chrono::steady_clock;

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

struct Measured {
  double remount_ms = 0;
  double setup_maxrss_mib = 0;  // after the set-up mounted the folder once
  double maxrss_mib = 0;        // after the remount: old and new workspace at once
  std::uint64_t entries = 0;
};

Measured measure(const bench::TempFolder& temp, const bench::DataFolder& folder) {
  lib::App* app = bench::app_with_selection(temp, folder);
  bench::set_up(*app);

  Measured measured;
  measured.setup_maxrss_mib = peak_mib();
  const Clock::time_point start = Clock::now();
  const ipc::Answer got =
      bench::send(*app, "remount_workspace", R"({"repoRoot":)" + record::to_json_text(folder.root.string()) + "}");
  measured.remount_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  measured.maxrss_mib = peak_mib();
  if (got.json != "null") throw std::runtime_error("remount_workspace answered " + got.json);

  auto mounted = app->state<veltrix_lib::commands::ManagedWorkspace>()->lock();
  if (!mounted || (*mounted)->root() != folder.root) throw std::runtime_error("the remount mounted no data folder");
  measured.entries = (*mounted)->entries().size();
  return measured;
}

void remount(benchmark::State& state) {
  const bench::TempFolder temp("remount");
  const bench::DataFolder folder = bench::committed_data_folder(temp, static_cast<std::size_t>(state.range(0)));
  double total_ms = 0;
  double setup_peak = 0;
  double peak = 0;
  Measured last;
  for (auto _ : state) {
    last = bench::from_bytes<Measured>(bench::in_fresh_process([&] { return bench::bytes_of(measure(temp, folder)); }));
    state.SetIterationTime(last.remount_ms / 1000.0);
    total_ms += last.remount_ms;
    setup_peak = std::max(setup_peak, last.setup_maxrss_mib);
    peak = std::max(peak, last.maxrss_mib);
  }
  state.counters["remount_ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
  state.counters["setup_maxrss_MiB"] = setup_peak;
  state.counters["maxrss_MiB"] = peak;
  state.counters["artifacts"] = static_cast<double>(folder.artifacts);
  state.counters["entries"] = static_cast<double>(last.entries);
}

// A failure skips the size with its text and still removes the temp folder.
void BM_Remount(benchmark::State& state) {
  try {
    remount(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_Remount)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
