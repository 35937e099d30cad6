// What every save pays: `push_file` of one edited skill, and one `sync_status` (the
// interface's refresh), with 1,000 and 10,000 synced artifacts in one git project
// target whose state records every copy. "push_ms" and "status_ms" are one call each,
// "push_peak_rss_mib" and "status_peak_rss_mib" the peak resident set of the process
// that made it; each measurement runs in a fresh process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/boot/setup.hpp"
#include "app/commands/sync_run.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/events.hpp"
#include "app/lib/integration.hpp"
#include "app/repository/access.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "bench_process.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/sync_state.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
namespace sync = veltrix_lib::sync;
using Clock = std::chrono::steady_clock;

// One shape for both measurements; `rows` is filled by the status alone and stays 0 for a push.
struct Report {
  double ms = 0;
  long peak_rss_kib = 0;
  std::size_t rows = 0;
};

// The snapshots of every copy the corpus laid out, each equal to its source.
void record_synced_state(const fs::path& data, const fs::path& state_file) {
  // The scan supplies the keys, hashes and modification times, so the state is built from the
  // files as they are on disk at this moment.
  auto scan = sync::scan::scan_context_dir(data, "acme");
  if (!scan) throw std::runtime_error(scan.error());
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  // The source's time and hash are passed twice, once for each side of the snapshot, which records
  // the target's copy as identical to its source. The context and target names must be those
  // SavePush registers.
  for (const auto& [key, source] : scan->sources) {
    state.put_file_snapshot("acme", "target", std::nullopt, key,
                            {"2026-01-01T00:00:00Z", source.modified, source.hash, source.modified, source.hash, {}});
  }
  if (auto committed = sync::storage::commit_sync_state(state_file, state); !committed) {
    throw std::runtime_error(committed.error());
  }
}

// One application on the profile, the notice accepted, the target registered.
struct World {
  // Both members exist before this body runs, since members are initialised first. The events are
  // mounted before any state is managed.
  explicit World(const fs::path& root) {
    veltrix_lib::lib::events::mount_events(app, veltrix_lib::lib::application_events());
    const fs::path profile = root / "profile";
    // These file names must match the ones SavePush writes under the same profile folder, or the
    // application would find neither the registered target nor the recorded state.
    runtime = app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
        root / "home", profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
    app.manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
    app.manage(std::make_shared<veltrix_lib::integration::ManagedFlags>(
        veltrix_lib::integration::IntegrationFlags{true, true, 0}));
  }
  veltrix_lib::lib::App app;
  std::shared_ptr<sync::ManagedSyncRuntime> runtime;
};

// Reads the clock before anything else, so the resource query is not timed. The peak is that of
// the whole process, and therefore includes building the World.
Report finish(Clock::time_point start) {
  Report report;
  report.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  report.peak_rss_kib = usage.ru_maxrss;
  return report;
}

// Edits one skill and times its push alone. The World and the edit come before the clock starts.
Report measure_push(const fs::path& root, const fs::path& data) {
  World world(root);
  const veltrix::model::ArtifactId skill{
      veltrix::model::ArtifactId::Skill{veltrix::model::context_scope::Context::named("acme"), "skill-7"}};
  // The new text replaces the file after the state was recorded, so its hash no longer matches the
  // snapshot and the push has a real change to carry.
  veltrix::bench::write_sync_file(data / skill.relative_path(),
                                  "---\nname: skill-7\ndescription: Skill 7\n---\nDo it differently.\n");
  const auto start = Clock::now();
  auto pushed = sync::apply::push_file(world.app, *world.runtime, data, skill, skill.relative_path());
  // Taken before the result is checked, so error handling stays out of the time; a failed push
  // then throws and its report is dropped.
  Report report = finish(start);
  if (!pushed) throw std::runtime_error(pushed.error());
  return report;
}

// Times one status over all targets of the profile in a process of its own, so its peak is not
// mixed with that of the push.
Report measure_status(const fs::path& root) {
  World world(root);
  const auto start = Clock::now();
  // The lease is taken with the clock running, so any wait for it is part of status_ms.
  auto lease = veltrix_lib::repository_access::read_lease(world.app);
  if (!lease) throw std::runtime_error(lease.error());
  // The lease is moved into the call and must not be used afterwards.
  auto rows = veltrix_lib::commands::sync::sync_status({std::move(*lease)}, world.app, {world.runtime}, std::nullopt);
  Report report = finish(start);
  if (!rows) throw std::runtime_error(rows.error());
  report.rows = rows->size();
  return report;
}

// The order matters: the corpus is laid out, the target becomes a git project and is registered,
// and only then does the loop record the state, push and ask for the status.
void SavePush(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("save-push");
  const fs::path data = folder.path() / "data";
  const fs::path target = folder.path() / "target";
  const fs::path home = folder.path() / "home";
  fs::create_directories(home);
  const auto corpus = veltrix::bench::write_sync_corpus(data, target, artifacts);
  veltrix::bench::git(target, home, {"init", "--quiet"});
  const fs::path profile = folder.path() / "profile";
  fs::create_directories(profile);
  // The callback changes the blob in place and answers an empty expected for success. The id and
  // the context key are the names record_synced_state uses for its snapshots.
  auto registered = sync::storage::update_targets(profile / "sync-targets.json", [&](sync::SyncTargetsBlob& blob) {
    sync::PersistedTarget stored;
    stored.id = "target";
    stored.path = target.string();
    blob.by_context["acme"].push_back(std::move(stored));
    return std::expected<void, std::string>();
  });
  if (!registered) {
    state.SkipWithError(registered.error().c_str());
    // Leaves before the loop, so nothing is measured against a profile without a target.
    return;
  }
  Report push;
  Report status;
  for (auto _ : state) {
    try {
      // Recorded before either child starts and outside both timings. It has to precede the push,
      // whose edit would otherwise be recorded as already synced.
      record_synced_state(data, profile / "sync-state.json");
      push = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure_push(folder.path(), data)); }));
      // Runs after the push, so it sees the data folder with the edited skill and the target as
      // the push left it.
      status = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure_status(folder.path())); }));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      // Ends the loop at once, so no iteration time is set from reports that are missing or half
      // filled.
      break;
    }
    // The benchmark's own time is the sum of both calls in seconds: a push of 40 ms and a status
    // of 60 ms give 0.1. The counters below keep them apart.
    state.SetIterationTime((push.ms + status.ms) / 1e3);
  }
  state.counters["artifacts"] = static_cast<double>(corpus.artifacts);
  state.counters["push_ms"] = push.ms;
  state.counters["push_peak_rss_mib"] = static_cast<double>(push.peak_rss_kib) / 1024.0;
  state.counters["status_ms"] = status.ms;
  state.counters["status_rows"] = static_cast<double>(status.rows);
  state.counters["status_peak_rss_mib"] = static_cast<double>(status.peak_rss_kib) / 1024.0;
}

}  // namespace

BENCHMARK(SavePush)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
