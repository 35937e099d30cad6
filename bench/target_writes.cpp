// Writing a context's copies into an empty target in the Claude layout, as a first
// pass does: 1,000 and 10,000 copies (skills, agents and commands by thirds) through
// the verified writer, then the one batch commit (one syncfs per file system and one
// journal transaction). Each measurement runs in a fresh process on the temp folder's
// file system and on /dev/shm, beside `cp -r` of the same sources. Reported:
// "us_per_copy" (apply and commit), "commit_share" (the commit's part of that),
// "cp_r_us_per_copy", "peak_rss_mib" of the measuring process; the label names the
// file system.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/fs/self_writes.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/pending_effects.hpp"
#include "bench_process.hpp"
#include "platform/child_process.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using veltrix::sync::FileDivergence;
namespace apply = veltrix_lib::sync::apply;

// Gives copy `n` its path, used both for the source file under `contexts/acme` and for the entry
// to apply, so the two always match. The number keeps each path unique: 3 gives
// `skills/skill-3/SKILL.md`, 4 `commands/command-4.md`, 5 `agents/agent-5.md`.
std::string key(std::size_t n) {
  switch (n % 3) {
    case 0: return "skills/skill-" + std::to_string(n) + "/SKILL.md";
    case 1: return "commands/command-" + std::to_string(n) + ".md";
    default: return "agents/agent-" + std::to_string(n) + ".md";
  }
}

// The choice by `n % 3` has to stay in step with `key`, so that the name in the front matter
// agrees with the path.
std::string source_text(std::size_t n) {
  const std::string name = n % 3 == 0 ? "skill-" + std::to_string(n)
                           : n % 3 == 1 ? "command-" + std::to_string(n)
                                        : "agent-" + std::to_string(n);
  return "---\nname: " + name + "\ndescription: Benchmark artifact " + std::to_string(n) + "\n---\n" +
         std::string(1500, 'x') + "\n";
}

std::string filesystem_name(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return "unknown";
  // `f_type` is a signed word on common ABIs; the cast keeps a magic with its top bit set, such as
  // btrfs's, equal to its constant where that word has 32 bits.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: return "f_type " + std::to_string(static_cast<unsigned long>(info.f_type));
  }
}

// Crosses from the measuring child to the parent as raw bytes, so it must stay trivially copyable:
// no strings, no pointers.
struct Report {
  double apply_us = 0;
  double commit_us = 0;
  double cp_us = 0;
  long peak_rss_kib = 0;
};

// Runs in the child. Sources, target, profile and the `cp` destination all lie under `base`, so
// one file system bears the whole load. A failure throws, and no partial report is returned.
Report measure(const fs::path& base, std::size_t copies) {
  const fs::path data = base / "data";
  for (std::size_t n = 0; n < copies; ++n) {
    veltrix::bench::write_sync_file(data / "contexts/acme" / key(n), source_text(n));
  }
  const fs::path target = base / "target";
  const fs::path profile = base / "profile";
  fs::create_directories(target);
  fs::create_directories(profile);
  std::vector<std::pair<std::string, FileDivergence>> entries;
  // The target was just created empty, so every entry is new.
  for (std::size_t n = 0; n < copies; ++n) entries.emplace_back(key(n), FileDivergence::OutboundNew);

  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  std::vector<veltrix_lib::ipc::dto::sync_events::SyncEvent> events;
  std::vector<apply::DeleteCandidate> candidates;
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
  apply::EffectContext effects{veltrix_lib::sync::storage::pending_effects_path(profile / "sync-state.json"),
                               {}, {}, {}, {}};
  const std::vector<std::string> worktrees;
  const apply::TargetDiff diff{entries, "t1", target, "acme", data, worktrees, nullptr};

  const auto start = Clock::now();
  // Applying fills `effects`, which the commit below then works on; the clock read between the two
  // calls is what splits the cost.
  const auto written = apply::apply_target_diff(diff, apply::DiffOutputs{state, events, candidates, self_writes, effects});
  const auto applied = Clock::now();
  if (auto committed = apply::commit_write_batch(effects); !committed) throw std::runtime_error(committed.error());
  const auto done = Clock::now();
  // Checked after the last clock read, so it costs no measured time. A run that left copies out
  // would otherwise look faster per copy.
  if (written.size() != copies) {
    throw std::runtime_error("wrote " + std::to_string(written.size()) + " of " + std::to_string(copies));
  }

  veltrix::platform::ChildCommand cp;
  cp.program = "/bin/cp";
  // `cp-target` must not exist yet: `cp -r` then creates it as the copy of `acme` instead of
  // putting `acme` inside it.
  cp.arguments = {"-r", (data / "contexts/acme").string(), (base / "cp-target").string()};
  cp.environment.set("PATH", "/usr/bin:/bin");
  // This time includes starting the process. `cp` does not sync what it writes, so its figure has
  // no counterpart to `commit_us`.
  const auto cp_start = Clock::now();
  auto ran = veltrix::platform::run_child(cp);
  const auto cp_done = Clock::now();
  if (!ran || !ran->status.success()) throw std::runtime_error("cp -r failed");

  // `RUSAGE_SELF` leaves the `cp` child out, but the peak does include writing the sources and
  // building the entries.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  using us = std::chrono::duration<double, std::micro>;
  return Report{us(applied - start).count(), us(done - applied).count(), us(cp_done - cp_start).count(),
                usage.ru_maxrss};
}

void Copies(benchmark::State& state, bool shm) {
  const auto copies = static_cast<std::size_t>(state.range(0));
  const fs::path parent = shm ? fs::path("/dev/shm") : fs::temp_directory_path();
  if (!fs::is_directory(parent)) {
    state.SkipWithError("no such folder");
    return;
  }
  // Declared outside the loop because the counters read it afterwards. It stays all zero when the
  // measurement fails.
  Report report;
  for (auto _ : state) {
    // `mkdtemp` replaces the six X's in place, so the string must be writable and `base` is taken
    // from it only after the call.
    std::string pattern = (parent / "veltrix-bench-target-writes-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path base = pattern;
    try {
      report = veltrix::bench::from_bytes<Report>(
          veltrix::bench::in_fresh_process([&] { return veltrix::bench::bytes_of(measure(base, copies)); }));
    } catch (const std::exception& error) {
      // No return here: the folder below still has to be removed.
      state.SkipWithError(error.what());
    }
    // The overload with an error code does not throw, so a failed removal leaves the measurement
    // standing.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    // Seconds, without the `cp` run: 80,000 us to apply and 20,000 us to commit give 0.1 s. Over
    // 1,000 copies that is 100 us per copy and a commit share of 0.2.
    state.SetIterationTime((report.apply_us + report.commit_us) / 1e6);
  }
  const double total = report.apply_us + report.commit_us;
  state.counters["us_per_copy"] = total / static_cast<double>(copies);
  // After a failed measurement the total is 0, and dividing by it would give NaN.
  state.counters["commit_share"] = total > 0 ? report.commit_us / total : 0;
  state.counters["cp_r_us_per_copy"] = report.cp_us / static_cast<double>(copies);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
  state.SetLabel(filesystem_name(parent) + " " + parent.string());
}

void TempFolderCopies(benchmark::State& state) { Copies(state, false); }
void ShmCopies(benchmark::State& state) { Copies(state, true); }

}  // namespace

// Manual time keeps writing the sources, `cp` and the clean-up out of the reported time. Each
// `Arg` arrives as `state.range(0)`, the number of copies.
BENCHMARK(TempFolderCopies)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ShmCopies)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
