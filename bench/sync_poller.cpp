// Poller cycles (`run_cycle`, companion-tool passes and catalog included) over a data
// folder of 1,000 and 10,000 artifacts (the sync corpus) with one git project target
// and the global auto-target: "first" lays everything out, "noop" runs again with
// nothing changed (a full cycle: it reads every source and copy), "quiet" once more
// (it only looks), "woken" after a wake-up (full again), "sync_now" is a no-op run of
// the project target alone, "edited" a cycle after one skill's source changed. Each
// gives its time, its CPU (every thread) and the git processes it started;
// "peak_rss_mib" is the measuring process's peak. `PollerManyTargets` is a team's
// folder: 10,000 artifacts over 92 contexts with one project target each. Each
// measurement runs in a fresh process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/events.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/pass_steps.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target_run.hpp"
#include "bench_process.hpp"
#include "sync_corpus.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace lib = veltrix_lib::lib;
namespace sync = veltrix_lib::sync;
namespace commands = veltrix_lib::commands;
namespace integration = veltrix_lib::integration;

// The cost of one piece of work, as differences between readings taken before and after it. Plain
// numbers, since it crosses the process boundary inside Report.
struct CycleReport {
  double ms = 0;
  double cpu_ms = 0;
  std::uint64_t git_runs = 0;
  std::uint64_t written = 0;
};

// measure fills every field. measure_team leaves sync_now and edited at zero, and
// PollerManyTargets does not publish those two.
struct Report {
  CycleReport first;
  CycleReport noop;
  CycleReport quiet;
  CycleReport woken;
  CycleReport sync_now;
  CycleReport edited;
  long peak_rss_kib = 0;
};

// User plus system time of the whole process, so work spread over several threads can add up to
// more than the wall time.
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Joins the two parts of a timeval: 1 s and 250000 µs become 1250 ms.
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Measures any callable by differences, because the pass counters, the CPU time and the git count
// file all keep growing for the life of the process. An exception from work passes through and
// gives no report.
template <class Work>
CycleReport timed(sync::PassCounters& counters, const fs::path& count_file, Work work) {
  // The slow reading, the count file, comes first and the clock last, so the bookkeeping stays out
  // of the figures.
  const std::uint64_t runs_before = veltrix::bench::git_runs(count_file);
  const std::uint64_t written_before = counters.copies_written;
  const double cpu_before = cpu_ms();
  const auto start = Clock::now();
  work();
  const auto done = Clock::now();
  // Values in braces are evaluated from left to right, so the CPU time is read before the count
  // file is opened again and does not include that.
  return {std::chrono::duration<double, std::milli>(done - start).count(), cpu_ms() - cpu_before,
          veltrix::bench::git_runs(count_file) - runs_before, counters.copies_written - written_before};
}

// run_cycle gets nothing but the application, so everything it works with has to be managed by
// open_world beforehand.
CycleReport timed_cycle(lib::App& app, sync::PassCounters& counters, const fs::path& count_file) {
  return timed(counters, count_file, [&] { sync::polling::run_cycle(app); });
}

// An application over `data` with the profile below `root` and one project target per
// (context, folder) of `projects`.
struct World {
  // Kept in one place by its owner and filled through a reference: the application holds a pointer
  // to the counters next to it, which a move or copy of the struct would leave pointing at the old
  // object.
  lib::App app;
  sync::PassCounters counters;
  fs::path count_file;
};

// Has to finish before the first cycle. The caller provides an emptied root, since the targets are
// appended to whatever the targets file already holds.
void open_world(World& world, const fs::path& root, const fs::path& data,
                const std::vector<std::pair<std::string, fs::path>>& projects) {
  lib::App& app = world.app;
  lib::events::mount_events(app, lib::application_events());
  const fs::path profile = root / "profile";
  fs::create_directories(profile);
  fs::create_directories(root / "home");
  // value() throws if the data folder does not load, which ends the measurement here and not in
  // the middle of a cycle.
  app.manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(data).value()));
  app.manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
  app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      root / "home", profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
  app.manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{true, true, 0}));
  auto seams = std::make_shared<sync::polling::PollerSeams>();
  // Lets the cycles count into the World's own counters, which is where timed takes its number of
  // written copies from.
  seams->counters = &world.counters;
  app.manage(seams);
  auto added = sync::storage::update_targets(profile / "sync-targets.json", [&](sync::SyncTargetsBlob& blob) {
    for (std::size_t i = 0; i < projects.size(); ++i) {
      sync::PersistedTarget target;
      // The first target is "project", the name measure later passes to sync_target_once; the next
      // ones are "project-1", "project-2" and so on.
      target.id = i == 0 ? "project" : "project-" + std::to_string(i);
      target.path = projects[i].second.string();
      target.added_at = "2026-01-01T00:00:00Z";
      // Filed under the context's slug, which has to be the one the corpus was written with.
      blob.by_context[projects[i].first].push_back(std::move(target));
    }
    return std::expected<void, std::string>();
  });
  // Without its targets the benchmark would time the wrong work, so a failed update stops it.
  if (!added) throw std::runtime_error(added.error());
  world.count_file = root / "git-runs";
  veltrix::bench::count_git_runs(root / "bin", world.count_file);
}

// Signals the poller's notifier while holding the runtime's lock, and lets go of the lock on
// return, before the next cycle begins.
void wake(lib::App& app) {
  auto held = app.state<sync::ManagedSyncRuntime>()->lock();
  if (held) (*held)->poll_notify->notify();
}

// The cycles every measurement shares: first, a full no-op, a quiet one, a woken one.
void idle_cycles(World& world, Report& report) {
  // The order is the measurement: each cycle depends on the state the one before it left. The same
  // call gives "noop" and then "quiet" just because it is made twice, and an extra cycle in
  // between would shift what the names stand for.
  report.first = timed_cycle(world.app, world.counters, world.count_file);
  report.noop = timed_cycle(world.app, world.counters, world.count_file);
  report.quiet = timed_cycle(world.app, world.counters, world.count_file);
  // Has to come right before the woken cycle; without it that cycle would be another quiet one.
  wake(world.app);
  report.woken = timed_cycle(world.app, world.counters, world.count_file);
  // Rejects runs whose numbers would mislead: the first cycle must write, and the three after it
  // must not.
  if (report.first.written == 0) throw std::runtime_error("the first cycle wrote nothing");
  if (report.noop.written != 0 || report.quiet.written != 0 || report.woken.written != 0) {
    throw std::runtime_error("a no-op cycle wrote");
  }
}

// Called last by both measurements, so the peak covers the set-up and all cycles. The value stays
// in KiB, as Linux gives it.
void note_peak(Report& report) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  report.peak_rss_kib = usage.ru_maxrss;
}

// Runs in the fresh process. The idle cycles come first because the single-target runs need a
// target that is already laid out, and the edit comes last because it ends the unchanged state the
// others rely on.
Report measure(const fs::path& root, const fs::path& data, const fs::path& project) {
  World world;
  open_world(world, root, data, {{"acme", project}});
  lib::App& app = world.app;
  Report report;
  idle_cycles(world, report);
  // The median of a few no-op runs.
  std::vector<CycleReport> runs;
  // A single short run is noisy, so five are taken. Each has to succeed and write nothing, or the
  // measurement stops.
  for (int i = 0; i < 5; ++i) {
    runs.push_back(timed(world.counters, world.count_file, [&] {
      auto ran = sync::target_run::sync_target_once(app, *app.state<sync::ManagedSyncRuntime>(), data, "acme", "project",
                                                    project, *app.state<veltrix_lib::fs::self_writes::RecentSelfWrites>(),
                                                    {});
      if (!ran || ran->copies_written != 0) throw std::runtime_error("the no-op run failed or wrote");
    }));
  }
  // Sorts whole reports by wall time and takes index 2 of 5, so the CPU time and git count
  // published belong to the same run as the median time.
  std::ranges::sort(runs, {}, &CycleReport::ms);
  report.sync_now = runs[runs.size() / 2];
  // Overwrites a file the corpus has already written, keeping its name and description and
  // changing the body. No wake() follows, so the next cycle has to notice the change by itself.
  veltrix::bench::write_sync_file(data / "contexts/acme/skills/skill-0/SKILL.md",
                                  "---\nname: skill-0\ndescription: Skill 0\n---\nDo it differently.\n");
  report.edited = timed_cycle(app, world.counters, world.count_file);
  // Proves that the change was noticed; a cycle that merely looked would be fast and write
  // nothing.
  if (report.edited.written == 0) throw std::runtime_error("the edited skill was not written");
  note_peak(report);
  return report;
}

// Publishes one cycle as four counters that share a prefix, such as "quiet_ms" and "quiet_cpu_ms".
void put(benchmark::State& state, const std::string& prefix, const CycleReport& cycle) {
  state.counters[prefix + "_ms"] = cycle.ms;
  state.counters[prefix + "_cpu_ms"] = cycle.cpu_ms;
  state.counters[prefix + "_git_runs"] = static_cast<double>(cycle.git_runs);
  state.counters[prefix + "_written"] = static_cast<double>(cycle.written);
}

// Writes the sources once, then resets everything a cycle can write to before each measurement.
void PollerCycles(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("sync-poller");
  const fs::path data = folder.path() / "data";
  const fs::path project = folder.path() / "project";
  // Just the sources are wanted here. The ready-made copies go to scratch and are removed, so that
  // the first cycle has all of them to write.
  const auto corpus = veltrix::bench::write_sync_corpus(data, folder.path() / "scratch", artifacts);
  fs::remove_all(folder.path() / "scratch");
  Report report;
  for (auto _ : state) {
    try {
      // Project, profile and home go together: the runtime is opened on this home and profile, and
      // leftovers in either would make the first cycle cheaper.
      fs::remove_all(project);
      fs::remove_all(folder.path() / "profile");
      fs::remove_all(folder.path() / "home");
      fs::create_directories(project);
      veltrix::bench::git(project, folder.path(), {"init", "--quiet"});
      report = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure(folder.path(), data, project)); }));
    } catch (const std::exception& error) {
      // Turns a failed measurement into a skipped benchmark that carries the reason.
      state.SkipWithError(error.what());
      break;
    }
    // The headline time is the full no-op cycle; the others are reported as counters.
    state.SetIterationTime(report.noop.ms / 1e3);
  }
  put(state, "first", report.first);
  put(state, "noop", report.noop);
  put(state, "quiet", report.quiet);
  put(state, "woken", report.woken);
  put(state, "sync_now", report.sync_now);
  put(state, "edited", report.edited);
  state.counters["artifacts"] = static_cast<double>(corpus.artifacts);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

// A team's folder: `artifacts` over `contexts` contexts, one git project per context.
Report measure_team(const fs::path& root, const fs::path& data, const std::vector<std::pair<std::string, fs::path>>& projects) {
  // The World stays in this function for all the cycles, because the application points into it.
  World world;
  open_world(world, root, data, projects);
  Report report;
  idle_cycles(world, report);
  note_peak(report);
  return report;
}

// Spreads the artifacts over many contexts, so the counters show what one more target costs when
// nothing has changed.
void PollerManyTargets(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  const auto contexts = static_cast<std::size_t>(state.range(1));
  veltrix::bench::TempFolder folder("sync-poller-team");
  const fs::path data = folder.path() / "data";
  std::vector<std::pair<std::string, fs::path>> projects;
  std::size_t written = 0;
  for (std::size_t c = 0; c < contexts; ++c) {
    const std::string context = "team-" + std::to_string(c);
    // Gives the remainder out one by one to the first contexts. 10,000 over 92 is 108 with 64 left
    // over, so 64 contexts get 109 and the other 28 get 108.
    const std::size_t each = artifacts / contexts + (c < artifacts % contexts ? 1 : 0);
    // The minimum of 4 is what the corpus writer asks for. It rounds down to a multiple of three
    // plus one, so 109 stays 109 and 108 becomes 106. The sum is therefore of what was written: 64
    // × 109 + 28 × 106 = 9,944.
    written += veltrix::bench::write_sync_corpus(data, folder.path() / "scratch", std::max<std::size_t>(each, 4), context)
                   .artifacts;
    projects.emplace_back(context, folder.path() / ("project-" + std::to_string(c)));
  }
  // All contexts wrote their native copies into the same scratch folder, one over the other; none
  // of them is needed.
  fs::remove_all(folder.path() / "scratch");
  Report report;
  for (auto _ : state) {
    try {
      // Every project becomes an empty repository again. This is done in the parent, so the many
      // git init runs stay out of the measured counts.
      for (const auto& [context, project] : projects) {
        fs::remove_all(project);
        fs::create_directories(project);
        veltrix::bench::git(project, folder.path(), {"init", "--quiet"});
      }
      fs::remove_all(folder.path() / "profile");
      fs::remove_all(folder.path() / "home");
      report = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure_team(folder.path(), data, projects)); }));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    // The headline here is the woken cycle, a full pass over all targets with nothing to write.
    state.SetIterationTime(report.woken.ms / 1e3);
  }
  put(state, "first", report.first);
  put(state, "noop", report.noop);
  put(state, "quiet", report.quiet);
  put(state, "woken", report.woken);
  // Splits the CPU time evenly over the targets, one per context: 460 ms over 92 contexts is 5 ms
  // each.
  state.counters["noop_cpu_ms_per_target"] = report.noop.cpu_ms / static_cast<double>(contexts);
  state.counters["woken_cpu_ms_per_target"] = report.woken.cpu_ms / static_cast<double>(contexts);
  state.counters["artifacts"] = static_cast<double>(written);
  state.counters["targets"] = static_cast<double>(contexts);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

}  // namespace

// The arguments are the artifacts and then the contexts, read as range(0) and range(1).
BENCHMARK(PollerManyTargets)->Args({10000, 92})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// One iteration per size, timed by the value set in the loop, so set-up and process start do not
// count.
BENCHMARK(PollerCycles)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
