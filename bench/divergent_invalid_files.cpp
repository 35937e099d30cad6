// The forced-resolution panel's feed over a whole data folder: the divergent-invalid
// scan on the published data folder with 10% of its files edited locally, in a fresh
// process holding the loaded workspace, with the git processes it started.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/data/workspace_state.hpp"
#include "app/lib/app.hpp"
#include "app/pr/pull_support.hpp"
#include "published_data_folder.hpp"

namespace {

using veltrix::bench::DataFolder;

// Crosses the pipe from the child as raw bytes, so it must stay trivially copyable: a string or
// vector member would fail the assertion in `bytes_of`.
struct Scan {
  veltrix::bench::Measured measured;
  std::uint64_t git_runs = 0;
};

void BM_DivergentInvalidFiles(benchmark::State& state) {
  try {
    const veltrix::bench::TempFolder temp("divergent-invalid");
    const DataFolder folder = veltrix::bench::published_data_folder(temp, static_cast<std::size_t>(state.range(0)));
    // Outlives the iterations, as the folder does, so it keeps growing from one child to the next.
    const std::filesystem::path count = temp.path() / "git-runs";
    Scan last;
    double total_ms = 0;
    double peak_mib = 0;
    for (auto _ : state) {
      last = veltrix::bench::from_bytes<Scan>(veltrix::bench::in_fresh_process([&] {
        veltrix_lib::lib::App app;
        // Loaded before `measure` starts, so the cost of reading the folder stays out of the
        // reported time.
        app.manage(std::make_shared<veltrix_lib::commands::ManagedWorkspace>(
            veltrix::workspace::Workspace::load(folder.root).value()));
        auto environment = veltrix::bench::git_environment(folder.home);
        const std::filesystem::path bin = temp.path() / "bin";
        veltrix::bench::count_git_runs(bin, count);
        // `git_environment` sets a PATH of its own, so the wrapper's folder has to be put first
        // here as well as in the process environment.
        environment.set("PATH", bin.string() + ":/usr/bin:/bin");
        const veltrix_lib::git::GitRunner git(environment);
        // The wrapper appends one byte per run, so the file's size is the count, and 0 while the
        // file does not exist. With 4 runs per scan, the second child starts at 4 and ends at 8,
        // and reports 4.
        const std::uint64_t before = veltrix::bench::git_runs(count);
        Scan scan;
        scan.measured = veltrix::bench::measure(
            [&] { return veltrix_lib::pr::pull_support::divergent_invalid_files(app, git, folder.root).value().size(); });
        scan.git_runs = veltrix::bench::git_runs(count) - before;
        return veltrix::bench::bytes_of(scan);
      }));
      // Manual time is in seconds: 250 ms is passed as 0.25. The fork and the loading are left
      // out.
      state.SetIterationTime(last.measured.ms / 1000.0);
      total_ms += last.measured.ms;
      peak_mib = std::max(peak_mib, last.measured.maxrss_mib);
    }
    // The library divides this sum by the iterations: 30 ms over 3 gives 10.
    state.counters["ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
    state.counters["maxrss_MiB"] = peak_mib;
    // Taken from the last iteration alone, unlike the averaged time and the highest peak.
    state.counters["git_runs"] = static_cast<double>(last.git_runs);
    state.counters["files"] = static_cast<double>(folder.files);
    state.counters["edited"] = static_cast<double>(folder.edited);
    state.counters["listed"] = static_cast<double>(last.measured.answered);
  } catch (const std::exception& e) {
    // A failure inside the child arrives here too, rethrown by `in_fresh_process` with the child's
    // text.
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_DivergentInvalidFiles)->Arg(1'000)->Arg(10'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
