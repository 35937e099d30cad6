// Poller cycles (`run_cycle`, companion-tool passes and catalog included) over a data
// folder of 1,000 and 10,000 artifacts (the sync corpus) with one git project target
// and the global auto-target: "first" lays everything out, "noop" runs again with
// nothing changed, "edited" after one skill's source changed. Each gives its time and
// the git processes it started; "peak_rss_mib" is the measuring process's peak. Each
// measurement runs in a fresh process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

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

struct CycleReport {
  double ms = 0;
  std::uint64_t git_runs = 0;
  std::uint64_t written = 0;
};

struct Report {
  CycleReport first;
  CycleReport noop;
  CycleReport edited;
  long peak_rss_kib = 0;
};

CycleReport timed_cycle(lib::App& app, sync::PassCounters& counters, const fs::path& count_file) {
  const std::uint64_t runs_before = veltrix::bench::git_runs(count_file);
  const std::uint64_t written_before = counters.copies_written;
  const auto start = Clock::now();
  sync::polling::run_cycle(app);
  const auto done = Clock::now();
  return {std::chrono::duration<double, std::milli>(done - start).count(),
          veltrix::bench::git_runs(count_file) - runs_before, counters.copies_written - written_before};
}

Report measure(const fs::path& root, const fs::path& data, const fs::path& project) {
  lib::App app;
  lib::events::mount_events(app, lib::application_events());
  const fs::path profile = root / "profile";
  fs::create_directories(profile);
  fs::create_directories(root / "home");
  app.manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(data).value()));
  app.manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
  app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      root / "home", profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
  app.manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{true, true, 0}));
  sync::PassCounters counters;
  auto seams = std::make_shared<sync::polling::PollerSeams>();
  seams->counters = &counters;
  app.manage(seams);
  auto added = sync::storage::update_targets(profile / "sync-targets.json", [&](sync::SyncTargetsBlob& blob) {
    sync::PersistedTarget target;
    target.id = "project";
    target.path = project.string();
    target.added_at = "2026-01-01T00:00:00Z";
    blob.by_context["acme"].push_back(std::move(target));
    return std::expected<void, std::string>();
  });
  if (!added) throw std::runtime_error(added.error());
  const fs::path count_file = root / "git-runs";
  veltrix::bench::count_git_runs(root / "bin", count_file);

  Report report;
  report.first = timed_cycle(app, counters, count_file);
  report.noop = timed_cycle(app, counters, count_file);
  veltrix::bench::write_sync_file(data / "contexts/acme/skills/skill-0/SKILL.md",
                                  "---\nname: skill-0\ndescription: Skill 0\n---\nDo it differently.\n");
  report.edited = timed_cycle(app, counters, count_file);
  if (report.first.written == 0) throw std::runtime_error("the first cycle wrote nothing");
  if (report.noop.written != 0) throw std::runtime_error("the no-op cycle wrote");
  if (report.edited.written == 0) throw std::runtime_error("the edited skill was not written");
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  report.peak_rss_kib = usage.ru_maxrss;
  return report;
}

void put(benchmark::State& state, const std::string& prefix, const CycleReport& cycle) {
  state.counters[prefix + "_ms"] = cycle.ms;
  state.counters[prefix + "_git_runs"] = static_cast<double>(cycle.git_runs);
  state.counters[prefix + "_written"] = static_cast<double>(cycle.written);
}

void PollerCycles(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("sync-poller");
  const fs::path data = folder.path() / "data";
  const fs::path project = folder.path() / "project";
  const auto corpus = veltrix::bench::write_sync_corpus(data, folder.path() / "scratch", artifacts);
  fs::remove_all(folder.path() / "scratch");
  Report report;
  for (auto _ : state) {
    try {
      fs::remove_all(project);
      fs::remove_all(folder.path() / "profile");
      fs::remove_all(folder.path() / "home");
      fs::create_directories(project);
      veltrix::bench::git(project, folder.path(), {"init", "--quiet"});
      report = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure(folder.path(), data, project)); }));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.SetIterationTime(report.noop.ms / 1e3);
  }
  put(state, "first", report.first);
  put(state, "noop", report.noop);
  put(state, "edited", report.edited);
  state.counters["artifacts"] = static_cast<double>(corpus.artifacts);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

}  // namespace

BENCHMARK(PollerCycles)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
