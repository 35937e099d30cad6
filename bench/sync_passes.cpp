// One context's passes (`run_context_passes`: planning, repository guard, the Codex and
// Antigravity passes, the native Claude layout pass) over a context of 1,000 and 10,000
// artifacts (a third each skills, commands and agents, every tenth skill with an asset,
// and a memory), into an empty git target: "first_ms" lays everything out, "again_ms"
// runs again with nothing changed. "per_artifact_us" is the first run's time per
// artifact; the counters of both runs follow, and "peak_rss_mib" of the measuring
// process. Each measurement runs in a fresh process; `--benchmark_repetitions` gives
// the median.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/events.hpp"
#include "app/sync/context_passes.hpp"
#include "app/sync/runtime.hpp"
#include "bench_process.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace sync = veltrix_lib::sync;

// Holds plain numbers so that it can travel between processes as bytes inside Report. timed_run
// fills it by position, so a new or moved field has to be matched there.
struct RunReport {
  double ms = 0;
  std::uint64_t git_runs = 0;
  std::uint64_t scans = 0, state_loads = 0, copies_read = 0, copies_written = 0, copies_removed = 0, commits = 0,
                flushes = 0, log_appends = 0;
  double plan_ms = 0, guard_ms = 0, providers_ms = 0, claude_ms = 0;
};

struct Report {
  RunReport first;
  RunReport again;
  long peak_rss_kib = 0;
};

// A phase that was never recorded is missing from the map and counts as 0 ms.
double phase_ms(const sync::PassCounters& counters, const char* name) {
  const auto found = counters.phases.find(name);
  if (found == counters.phases.end()) return 0;
  return std::chrono::duration<double, std::milli>(found->second).count();
}

// Uses new counters for each call, so the figures belong to this run alone. The git count is
// different: its file keeps growing over both runs, so the value from before is subtracted.
RunReport timed_run(veltrix_lib::lib::App& app, sync::ManagedSyncRuntime& runtime, const fs::path& data,
                    const std::vector<veltrix_lib::sync::apply::ActiveTarget>& targets,
                    veltrix_lib::fs::self_writes::RecentSelfWrites& self_writes, const fs::path& count_file) {
  sync::PassCounters counters;
  // Read before the clock starts, and again after it stops, to keep the file access out of the
  // time.
  const std::uint64_t runs_before = veltrix::bench::git_runs(count_file);
  const auto start = Clock::now();
  sync::passes::run_context_passes(app, runtime, data, "acme", targets, self_writes, std::nullopt, &counters);
  const auto done = Clock::now();
  // The values follow the field order of RunReport. Most neighbours share a type, so a swap would
  // compile and put numbers under the wrong names.
  return RunReport{std::chrono::duration<double, std::milli>(done - start).count(),
                   veltrix::bench::git_runs(count_file) - runs_before,
                   counters.scans,
                   counters.state_loads,
                   counters.copies_read,
                   counters.copies_written,
                   counters.copies_removed,
                   counters.commits,
                   counters.flushes,
                   counters.log_appends,
                   phase_ms(counters, "plan"),
                   phase_ms(counters, "guard"),
                   phase_ms(counters, "providers"),
                   phase_ms(counters, "claude")};
}

// Runs in the fresh process. Both runs share the application, the runtime, the self-write record
// and the profile, so the second one starts from what the first left behind; building any of these
// anew between them would change what "again" measures.
Report measure(const fs::path& root, const fs::path& data, const fs::path& target) {
  veltrix_lib::lib::App app;
  veltrix_lib::lib::events::mount_events(app, veltrix_lib::lib::application_events());
  const fs::path profile = root / "profile";
  fs::create_directories(profile);
  auto runtime = app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      root / "home", profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
  const std::vector<veltrix_lib::sync::apply::ActiveTarget> targets{{"target", target, {}}};
  const fs::path count_file = root / "git-runs";
  // Set up ahead of both runs, because timed_run reads the count file before it does any work.
  veltrix::bench::count_git_runs(root / "bin", count_file);
  Report report;
  report.first = timed_run(app, *runtime, data, targets, self_writes, count_file);
  report.again = timed_run(app, *runtime, data, targets, self_writes, count_file);
  // The two checks keep a broken set-up from passing as a fast result: a first run that writes
  // nothing has not laid anything out, and a second run that writes is not a no-op.
  if (report.first.copies_written == 0) throw std::runtime_error("the first run wrote nothing");
  if (report.again.copies_written != 0) throw std::runtime_error("the second run wrote again");
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Kept in the unit the system gives, KiB on Linux; ContextPasses divides it into MiB.
  report.peak_rss_kib = usage.ru_maxrss;
  return report;
}

// The prefix keeps the two runs apart in one table, as in "first_ms" and "again_ms".
void put(benchmark::State& state, const char* prefix, const RunReport& run) {
  const std::string p(prefix);
  state.counters[p + "_ms"] = run.ms;
  state.counters[p + "_git_runs"] = static_cast<double>(run.git_runs);
  state.counters[p + "_copies_read"] = static_cast<double>(run.copies_read);
  state.counters[p + "_written"] = static_cast<double>(run.copies_written);
  state.counters[p + "_removed"] = static_cast<double>(run.copies_removed);
  state.counters[p + "_commits"] = static_cast<double>(run.commits);
  state.counters[p + "_flushes"] = static_cast<double>(run.flushes);
  state.counters[p + "_log_appends"] = static_cast<double>(run.log_appends);
  state.counters[p + "_scans"] = static_cast<double>(run.scans);
  state.counters[p + "_state_loads"] = static_cast<double>(run.state_loads);
  state.counters[p + "_plan_ms"] = run.plan_ms;
  state.counters[p + "_guard_ms"] = run.guard_ms;
  state.counters[p + "_providers_ms"] = run.providers_ms;
  state.counters[p + "_claude_ms"] = run.claude_ms;
}

// Writes the sources once and reuses them for every iteration, while the target and the profile
// are made anew, so each measurement starts from the same state.
void ContextPasses(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("sync-passes");
  const fs::path data = folder.path() / "data";
  const fs::path target = folder.path() / "target";
  const fs::path home = folder.path() / "home";
  fs::create_directories(home);
  // The corpus writer also lays down the native copies. They go to a scratch folder that is
  // deleted at once, because the first run has to find an empty target.
  const auto corpus = veltrix::bench::write_sync_corpus(data, folder.path() / "scratch", artifacts);
  fs::remove_all(folder.path() / "scratch");
  Report report;
  for (auto _ : state) {
    try {
      // The profile goes together with the target: saved sync state from an earlier iteration
      // would describe copies that are no longer there.
      fs::remove_all(target);
      fs::remove_all(folder.path() / "profile");
      fs::create_directories(target);
      // Makes the target a repository. This happens in the parent before the measuring process
      // starts, so it is part of neither the time nor the git count.
      veltrix::bench::git(target, home, {"init", "--quiet"});
      report = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure(folder.path(), data, target)); }));
    } catch (const std::exception& error) {
      // A failure marks the benchmark as skipped with its message and ends the loop, so other
      // benchmarks can still run.
      state.SkipWithError(error.what());
      break;
    }
    // The reported time is the first run's alone, in seconds; the second run shows up in the
    // counters.
    state.SetIterationTime(report.first.ms / 1e3);
  }
  // Taken after the loop, so the counters describe the last iteration.
  put(state, "first", report.first);
  put(state, "again", report.again);
  state.counters["artifacts"] = static_cast<double>(corpus.artifacts);
  // Divides by the number of artifacts really written, which the corpus rounds down to a multiple
  // of three plus one: 1,000 gives 3 × 333 + 1 = 1,000. A first run of 500 ms then shows as 500 µs
  // per artifact.
  state.counters["per_artifact_us"] = report.first.ms * 1e3 / static_cast<double>(corpus.artifacts);
  state.counters["again_per_artifact_us"] = report.again.ms * 1e3 / static_cast<double>(corpus.artifacts);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

}  // namespace

// Manual time, because the wall time of an iteration would also include git init, the clean-up and
// starting the process.
BENCHMARK(ContextPasses)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
