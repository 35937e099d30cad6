// Loading and committing the sync state through its journal, which every sync pass and
// target command does: states of 1,000 and 10,000 artifacts of one context in two
// targets, each with a native and a Codex snapshot per artifact. Measured: a load with
// an empty journal, a load folding 100 receipts, a commit, one recorded receipt, and a
// batch of 100 receipts. Run one size per process to read its peak resident memory
// ("peak_rss_mib"). Files are written to a temp folder; the page cache is warm.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/sync/state_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrix_lib::sync::storage;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SyncState;

FileSyncSnapshot snapshot(std::size_t n, char salt) {
  const std::string hash = std::string(63, salt) + static_cast<char>('0' + n % 10);
  return FileSyncSnapshot{"2026-01-02T03:04:05.123Z", "2026-01-01T00:00:00Z", hash, "2026-01-01T00:00:01Z", hash,
                          std::nullopt};
}

std::string key(std::size_t n) {
  switch (n % 3) {
    case 0: return "skills/skill-" + std::to_string(n) + "/SKILL.md";
    case 1: return "commands/command-" + std::to_string(n) + ".md";
    default: return "agents/agent-" + std::to_string(n) + ".md";
  }
}

SyncState make_state(std::size_t artifacts) {
  SyncState state;
  for (std::string_view target : {"target-a", "target-b"}) {
    for (std::size_t n = 0; n < artifacts; ++n) {
      state.put_file_snapshot("acme", target, std::nullopt, key(n), snapshot(n, 'a'));
      state.put_file_snapshot("acme", target, "codex", key(n), snapshot(n, 'c'));
    }
  }
  return state;
}

// A profile folder with the committed state of one size, removed at exit.
struct Profile {
  fs::path root;
  SyncState state;
  ~Profile() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path state_file() const { return root / "sync-state.json"; }
  fs::path journal() const { return pending_effects_path(state_file()); }
};

Profile& profile(std::size_t artifacts) {
  static std::map<std::size_t, std::unique_ptr<Profile>> made;
  auto& slot = made[artifacts];
  if (!slot) {
    slot = std::make_unique<Profile>();
    slot->root = fs::temp_directory_path() /
                 ("veltrix-sync-state-" + std::to_string(::getpid()) + "-" + std::to_string(artifacts));
    fs::remove_all(slot->root);
    slot->state = make_state(artifacts);
    if (!commit_sync_state(slot->state_file(), slot->state)) throw std::runtime_error("commit failed");
  }
  return *slot;
}

// 100 receipts that each move one native snapshot on.
std::vector<PendingEffect> effects(const SyncState& state, std::size_t count) {
  std::vector<PendingEffect> out;
  for (std::size_t n = 0; n < count; ++n) {
    const auto* before = state.file_snapshot("acme", "target-a", std::nullopt, key(n));
    out.push_back(PendingEffect{"acme", key(n), veltrix::sync::Provider::claude, "target-a",
                                before ? std::optional(*before) : std::nullopt, snapshot(n, 'z')});
  }
  return out;
}

void report(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LoadEmptyJournal(benchmark::State& state) {
  Profile& p = profile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto loaded = load_sync_state(p.state_file());
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  report(state);
}

void LoadFolding100(benchmark::State& state) {
  Profile& p = profile(static_cast<std::size_t>(state.range(0)));
  const auto batch = effects(p.state, 100);
  for (auto _ : state) {
    state.PauseTiming();
    if (!commit_sync_state(p.state_file(), p.state) || !record_pending_effects(p.journal(), batch)) {
      state.SkipWithError("set-up failed");
    }
    state.ResumeTiming();
    auto loaded = load_sync_state(p.state_file());
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  (void)commit_sync_state(p.state_file(), p.state);
  report(state);
}

void Commit(benchmark::State& state) {
  Profile& p = profile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (auto done = commit_sync_state(p.state_file(), p.state); !done) state.SkipWithError(done.error().c_str());
  }
  report(state);
}

void RecordOne(benchmark::State& state) {
  Profile& p = profile(static_cast<std::size_t>(state.range(0)));
  const auto one = effects(p.state, 1).front();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(p.journal());
    state.ResumeTiming();
    if (auto done = record_pending_effect(p.journal(), one); !done) state.SkipWithError(done.error().c_str());
  }
  fs::remove(p.journal());
  report(state);
}

void RecordBatchOf100(benchmark::State& state) {
  Profile& p = profile(static_cast<std::size_t>(state.range(0)));
  const auto batch = effects(p.state, 100);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(p.journal());
    state.ResumeTiming();
    if (auto done = record_pending_effects(p.journal(), batch); !done) state.SkipWithError(done.error().c_str());
  }
  fs::remove(p.journal());
  report(state);
}

BENCHMARK(LoadEmptyJournal)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFolding100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Commit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordOne)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordBatchOf100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
