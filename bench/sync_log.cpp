// The sync event choke point and the outcome table: N "pushed" events through
// `log_and_emit_all` into a full 200-entry `sync-log.json`, one per call, in batches of
// 4 and in one batch; and the outcome table fed 3 providers x N artifacts, then one
// `for_context`. Each measurement runs in a fresh process; `peak_rss_MiB` is its peak,
// `transactions` the log's store transactions.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/lib/events.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/log.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/runtime.hpp"
#include "bench_process.hpp"

namespace {

namespace kinds = veltrix_lib::ipc::dto::sync_events;
using veltrix_lib::ipc::dto::ArtifactIdDto;
using veltrix_lib::ipc::dto::ContextScopeDto;

// Plain numbers, because the report comes back from the fresh process through bytes_of and
// from_bytes. A pointer or a string would refer to memory of the process that filled it.
struct Report {
  double seconds = 0;
  std::size_t transactions = 0;
  double peak_rss_mib = 0;
};

// Reads the calling process, so it has to run inside the fresh process. The peak covers the set-up
// there too, not just the timed part.
double peak_rss_mib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The context "ops" is the one feed_outcomes asks the table for; change both together or its
// status count check throws.
ArtifactIdDto artifact(std::size_t n) {
  return {ArtifactIdDto::Skill{{ContextScopeDto::Named{"ops"}}, "skill-" + std::to_string(n)}};
}

// Hands the time measured in the fresh process to the manual timer, which leaves process start and
// set-up out of the result. events must not be zero. For example, 0.5 s over 1,000 events gives
// 500 µs per event.
void publish(benchmark::State& state, const Report& report, std::size_t events) {
  state.SetIterationTime(report.seconds);
  state.counters["per_event_us"] = report.seconds * 1e6 / static_cast<double>(events);
  state.counters["transactions"] = static_cast<double>(report.transactions);
  state.counters["peak_rss_MiB"] = report.peak_rss_mib;
}

// Sets up the application, fills the log and builds the events before the clock starts. batch must
// be above zero, or the loop below would never advance; LogAndEmit turns its 0 argument into the
// full count first.
Report emit_in_batches(std::size_t count, std::size_t batch) {
  veltrix::bench::TempFolder folder("sync-log");
  veltrix_lib::lib::AppOptions options;
  options.launcher = {};
  // A clipboard that does nothing and reports success, so the benchmark leaves the desktop's own
  // alone.
  options.clipboard = veltrix::platform::Clipboard{
      [](const std::vector<std::string>&) -> std::expected<void, veltrix::platform::ClipboardFailure> { return {}; }};
  veltrix_lib::lib::App app(std::move(options));
  veltrix_lib::lib::events::mount_events(app, veltrix_lib::lib::application_events());
  // The log path given here is the file filled below. The two have to match, or the timed batches
  // would go into an empty log.
  app.manage(std::make_shared<veltrix_lib::sync::ManagedSyncRuntime>(
      veltrix_lib::sync::SyncRuntime::create(std::nullopt, folder.path() / "sync-targets.json",
                                             folder.path() / "sync-state.json", folder.path() / "sync-log.json")));
  veltrix::json::Array full;
  // As many entries as the log may hold, so even the first timed batch meets a full log.
  for (std::size_t n = 0; n < veltrix_lib::saved_state::kActivityLogCap; ++n) {
    full.push_back(veltrix::record::to_value(
        kinds::SyncLogEntryDto{"2026-01-01T00:00:00Z", "ops", {kinds::Pushed{"t", artifact(n), std::nullopt}}}));
  }
  if (!veltrix_lib::saved_state::append_activity_values(folder.path() / "sync-log.json", std::move(full), 200)) {
    throw std::runtime_error("could not fill the log");
  }
  // Built ahead of the clock; the timed loop still pays for copying its slice of them into a
  // vector.
  std::vector<kinds::SyncEvent> events;
  for (std::size_t n = 0; n < count; ++n)
    events.push_back({kinds::Pushed{"t" + std::to_string(n % 7), artifact(n), "codex"}});

  Report report;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < events.size(); at += batch) {
    // Caps the last batch at the end of the list: 10 events in batches of 4 go out as 0 to 4, 4 to
    // 8 and 8 to 10.
    const std::size_t end = std::min(events.size(), at + batch);
    (void)veltrix_lib::sync::log::log_and_emit_all(
        app, std::vector<kinds::SyncEvent>(events.begin() + at, events.begin() + end));
    // Counts the calls made here and is not read back from the log: 1,000 events give 1000, 250 or
    // 1 for the batch arguments 1, 4 and 0.
    ++report.transactions;
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.peak_rss_mib = peak_rss_mib();
  return report;
}

void LogAndEmit(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  // The argument 0 stands for one batch holding all events.
  const auto batch = state.range(1) == 0 ? count : static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    const Report report = veltrix::bench::from_bytes<Report>(
        veltrix::bench::in_fresh_process([&] { return veltrix::bench::bytes_of(emit_in_batches(count, batch)); }));
    publish(state, report, count);
  }
}

// Times the feeding and the one lookup together, with the events built beforehand. The report's
// transactions stay 0, as no log is involved.
Report feed_outcomes(std::size_t artifacts) {
  veltrix_lib::sync::DistributionOutcomes table;
  std::vector<kinds::SyncEvent> events;
  for (std::size_t n = 0; n < artifacts; ++n) {
    for (const char* provider : {"claude", "codex", "antigravity"}) {
      // Picks "codex" by its first two letters, since "claude" shares the first. Every tenth
      // artifact fails there, so 1,000 artifacts give 100 failures among 3,000 events.
      if (n % 10 == 0 && provider[0] == 'c' && provider[1] == 'o') {
        events.push_back({kinds::PushFailed{"t1", artifact(n), "denied", false, provider}});
      } else {
        events.push_back({kinds::Pushed{"t1", artifact(n), provider}});
      }
    }
  }
  Report report;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& event : events) table.record_event("u/1", event);
  std::vector<veltrix_lib::ipc::dto::sync::SyncStatusDto> statuses;
  table.for_context("u/1", std::string("ops"), statuses);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(statuses.data());
  // Three provider events for one artifact have to fold into a single status, so 3,000 events must
  // give 1,000 statuses.
  if (statuses.size() != artifacts) throw std::runtime_error("one status per artifact expected");
  report.peak_rss_mib = peak_rss_mib();
  return report;
}

void OutcomeTable(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    const Report report = veltrix::bench::from_bytes<Report>(
        veltrix::bench::in_fresh_process([&] { return veltrix::bench::bytes_of(feed_outcomes(artifacts)); }));
    // The divisor is the number of events, three per artifact, so the cost of the lookup is spread
    // over them too.
    publish(state, report, 3 * artifacts);
  }
}

}  // namespace

// Arguments: events, batch size (0: all in one batch).
BENCHMARK(LogAndEmit)
    ->ArgsProduct({{1000, 10000}, {1, 4, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// One iteration per run, as the work is already large and has its own process; use repetitions to
// get more samples.
BENCHMARK(OutcomeTable)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
