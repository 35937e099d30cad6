// The sync event's two writers and the log reader: the compact text (what goes to the
// interface) and the value form (what the log append stores) of N mixed events, and
// reading a full 200-entry `sync-log.json`. `maxrss_MiB` is the process's peak.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ipc/dto/sync_events.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/log.hpp"
#include "core/json/reader.hpp"

namespace {

namespace events = veltrix_lib::ipc::dto::sync_events;
using veltrix_lib::ipc::dto::ArtifactIdDto;
using events::SyncEvent;

// Parses a JSON literal and decodes it into the id, so n = 12 gives the slug "skill-12" in the
// named context "ops". Digits are all that is spliced into the text, so the parse result is
// dereferenced directly; a failed decode throws with its own message.
ArtifactIdDto artifact(std::size_t n) {
  auto id = veltrix::record::decode<ArtifactIdDto>(*veltrix::json::parse(
      R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"skill-)" + std::to_string(n) + R"("})"));
  if (!id) throw std::runtime_error(id.error());
  return *id;
}

// Pushes, failures, target states, migrations and resolutions, round-robin.
std::vector<SyncEvent> mixed_events(std::size_t count) {
  std::vector<SyncEvent> out;
  // Sized up front because exactly one event is pushed per pass of the loop.
  out.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Seven target names against five event kinds: the two cycles share no factor, so a kind and
    // target pair comes back after 35 events, and n = 0 and n = 35 both give a push to "target-0".
    const std::string target = "target-" + std::to_string(n % 7);
    switch (n % 5) {
      case 0: out.push_back({events::Pushed{target, artifact(n), std::nullopt}}); break;
      case 1: out.push_back({events::PushFailed{target, artifact(n), "permission denied", false, "codex"}}); break;
      case 2: out.push_back({events::TargetPaused{target}}); break;
      case 3:
        out.push_back({events::MemoryMigrated{"contexts/ops/memories/n" + std::to_string(n) + "/CLAUDE.md",
                                              events::MemoryMigrationOutcome::Renamed, std::nullopt}});
        break;
      default:
        out.push_back({events::ConflictResolved{"ops", "skills/s/SKILL.md", artifact(n), {}, false, n, 0, 0}});
    }
  }
  return out;
}

// Called after the timing loop, since the per-event rate needs the final iteration count and time.
void report_memory(benchmark::State& state, std::size_t count) {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 51200 becomes 50 MiB.
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // The rate flag multiplies count by the iterations and divides by the elapsed time; the invert
  // flag turns that into seconds per event. 1,000 events in 2 ms per iteration show as 2 µs.
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_SyncEventText(benchmark::State& state) {
  const auto events_in = mixed_events(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    // Emptied but not recreated, so later iterations reuse the buffer and mostly time the writing.
    out.clear();
    for (const SyncEvent& event : events_in) veltrix::record::write(event, out);
    benchmark::DoNotOptimize(out.data());
  }
  report_memory(state, events_in.size());
}

void BM_SyncEventValue(benchmark::State& state) {
  const auto events_in = mixed_events(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (const SyncEvent& event : events_in) {
      // Built and destroyed inside the loop, so the time covers freeing the value as well as
      // making it.
      veltrix::json::Value value = veltrix::record::to_value(event);
      benchmark::DoNotOptimize(value);
    }
  }
  report_memory(state, events_in.size());
}

void BM_SyncLogRead(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "veltrix-bench-sync-log-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the string has to be writable and holds the
  // real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
  const std::filesystem::path folder = pattern;
  const std::filesystem::path log = folder / "sync-log.json";
  // Filled before the timing loop, one append per event. The limit passed equals the number of
  // events, which the read check below relies on.
  for (const SyncEvent& event : mixed_events(200)) {
    auto appended = veltrix_lib::sync::log::append_sync_log_entry(
        log, events::SyncLogEntryDto{"2026-03-01T10:00:00.25Z", "ops", event}, 200);
    if (!appended) throw std::runtime_error(appended.error());
  }
  for (auto _ : state) {
    auto entries = veltrix_lib::sync::log::read_sync_log_entries(log);
    // Guards the measurement: reading a shorter log would look faster than reading a full one.
    if (!entries || entries->size() != 200) state.SkipWithError("the log did not read back whole");
    benchmark::DoNotOptimize(entries);
  }
  // The error_code overload keeps a failed clean-up from throwing after the measurement is done.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  report_memory(state, 200);
}

BENCHMARK(BM_SyncEventText)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncEventValue)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncLogRead)->Unit(benchmark::kMicrosecond);

}  // namespace
