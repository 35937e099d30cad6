// The git view of a target's repository, built once and then reused while the
// repository is idle, on repositories of 1,000 and 10,000 tracked files of which a
// tenth lie under `.claude/`. The repository is made first; the measurement runs in a
// fresh process. Reported: "build_ms" (the first view: two git runs), "reuse_us" (one
// reuse, the mean of 1,000), "tracked_keys" kept by the view, "peak_rss_mib" of the
// measuring process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/git/runner.hpp"
#include "app/sync/repository_guard.hpp"
#include "bench_process.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace guard = veltrix_lib::sync::repository_guard;

struct Report {
  double build_ms = 0;
  double reuse_us = 0;
  std::size_t tracked_keys = 0;
  long peak_rss_kib = 0;
};

void make_repository(const fs::path& repo, const fs::path& home, std::size_t files) {
  for (std::size_t n = 0; n < files; ++n) {
    const std::string name = std::to_string(n);
    const fs::path relative = n % 10 == 0 ? fs::path(".claude/skills/skill-" + name) / "SKILL.md"
                                          : fs::path("src/module-" + std::to_string(n % 97)) / (name + ".txt");
    veltrix::bench::write_sync_file(repo / relative, "file " + name + "\n");
  }
  veltrix::bench::git(repo, home, {"init", "--quiet"});
  veltrix::bench::git(repo, home, {"add", "--all"});
  veltrix::bench::git(repo, home, {"commit", "--quiet", "-m", "files"});
}

Report measure(const fs::path& repo, const fs::path& home) {
  const veltrix_lib::git::GitRunner git(veltrix::bench::git_environment(home));
  const auto start = Clock::now();
  const guard::RepositoryState built = guard::repository_view(git, repo, nullptr);
  const auto built_at = Clock::now();
  const auto* guarded = std::get_if<guard::Guarded>(&built);
  if (guarded == nullptr) throw std::runtime_error("no view was built");
  constexpr int kReuses = 1000;
  for (int i = 0; i < kReuses; ++i) {
    const auto reused = guard::repository_view(git, repo, guarded->view);
    const auto* again = std::get_if<guard::Guarded>(&reused);
    if (again == nullptr || again->view != guarded->view) throw std::runtime_error("the idle view was not reused");
  }
  const auto done = Clock::now();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return Report{std::chrono::duration<double, std::milli>(built_at - start).count(),
                std::chrono::duration<double, std::micro>(done - built_at).count() / kReuses,
                guarded->view->tracked.size(), usage.ru_maxrss};
}

void TrackedFiles(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("repository-view");
  const fs::path repo = folder.path() / "repo";
  const fs::path home = folder.path() / "home";
  fs::create_directories(home);
  make_repository(repo, home, files);
  Report report;
  for (auto _ : state) {
    try {
      report = veltrix::bench::from_bytes<Report>(
          veltrix::bench::in_fresh_process([&] { return veltrix::bench::bytes_of(measure(repo, home)); }));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    state.SetIterationTime(report.build_ms / 1e3);
  }
  state.counters["build_ms"] = report.build_ms;
  state.counters["reuse_us"] = report.reuse_us;
  state.counters["tracked_keys"] = static_cast<double>(report.tracked_keys);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

}  // namespace

BENCHMARK(TrackedFiles)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
