// The target repository guard for one target at the top of a real repository whose
// context holds 1,000 and 10,000 artifacts (a third each skills, agents and commands):
// "first_ms" (the repository read with two git runs and the block written),
// "repeat_ms" (the idle view reused and the block found equal: no git, no write),
// "render_us" (`render_exclude_file` of the repeat's file against its own lines),
// "lines" in the block and "peak_rss_mib" of the measuring process. Each measurement
// runs in a fresh process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "app/lib/app.hpp"
#include "app/sync/exclude_block.hpp"
#include "app/sync/repository_screening.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "bench_process.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace guard = veltrix_lib::sync::repository_guard;

// Filled in the fresh process and handed to the benchmark through bytes_of and from_bytes, so the
// fields stay plain numbers; a string or vector would own memory of the process that has ended.
struct Report {
  double first_ms = 0;
  double repeat_ms = 0;
  double render_us = 0;
  std::size_t lines = 0;
  long peak_rss_kib = 0;
};

// The remainder of n picks the kind, and the number in the name keeps the keys distinct. For 1,000
// artifacts, n runs from 0 to 999 and gives 334 skills, 333 agents and 333 commands.
std::vector<std::string> artifact_keys(std::size_t artifacts) {
  std::vector<std::string> keys;
  for (std::size_t n = 0; n < artifacts; ++n) {
    const std::string name = "artifact-" + std::to_string(n);
    switch (n % 3) {
      case 0: keys.push_back("skills/" + name + "/SKILL.md"); break;
      case 1: keys.push_back("agents/" + name + ".md"); break;
      default: keys.push_back("commands/" + name + ".md"); break;
    }
  }
  return keys;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the guard twice on the same runtime and repository, then times the rendering alone. The
// checks in between throw when the repeat did not take the idle path, so a repeat_ms of the wrong
// kind of run is never reported.
Report measure(const fs::path& repo, const fs::path& home, std::size_t artifacts) {
  veltrix_lib::lib::App app;
  veltrix_lib::sync::ManagedSyncRuntime runtime(veltrix_lib::sync::SyncRuntime::create(
      std::nullopt, home / "sync-targets.json", home / "sync-state.json", home / "sync-log.json"));
  const veltrix_lib::git::GitRunner git(veltrix::bench::git_environment(home));
  const std::vector<guard::GuardItem> items{
      {"target", repo, guard::target_outputs("alpha", artifact_keys(artifacts)), false}};
  const fs::path exclude = repo / ".git" / "info" / "exclude";

  // The clock starts once the runtime, the git runner and the item with its keys exist, so
  // building them is not counted in first_ms.
  const auto start = Clock::now();
  // guard_targets answers a collection, and anything in it counts as a failure of the run.
  if (!guard::guard_targets(app, runtime, git, items).empty()) throw std::runtime_error("the first run failed");
  const auto first_done = Clock::now();
  // Keeps the inode of the file the first run wrote. A new file renamed over it would have another
  // inode, as both exist at the same moment.
  struct stat written {};
  ::stat(exclude.c_str(), &written);
  // The lock is a temporary that ends with this statement, so it is no longer held when
  // guard_targets gets the same runtime again.
  const auto first_view = guard::repository_view(**runtime.lock(), repo);
  if (!guard::guard_targets(app, runtime, git, items).empty()) throw std::runtime_error("the repeat failed");
  const auto repeat_done = Clock::now();
  struct stat again {};
  ::stat(exclude.c_str(), &again);
  if (again.st_ino != written.st_ino) throw std::runtime_error("the repeat rewrote the block");
  // The view after the repeat must equal the one taken before it; a view that differs is treated
  // as the sign of another git read.
  if (guard::repository_view(**runtime.lock(), repo) != first_view) throw std::runtime_error("the repeat ran git");

  const std::string bytes = read_all(exclude);
  const auto parsed = veltrix_lib::sync::exclude_block::parse_exclude_block(bytes);
  // Two separate cases end here: the file could not be parsed, or it was parsed and holds no
  // block.
  if (!parsed || !*parsed) throw std::runtime_error("no block was written");
  const auto render_start = Clock::now();
  // The block's own lines go back in, so the rendering has nothing to change and render_us is the
  // cost of finding that out.
  const auto rendered = veltrix_lib::sync::exclude_block::render_exclude_file(bytes, (*parsed)->lines);
  const auto render_done = Clock::now();
  // The outer value tells whether rendering worked, the inner one whether there is new content to
  // write. Only a success with an empty inner value passes.
  if (!rendered || *rendered) throw std::runtime_error("the equal block would be rewritten");

  // The peak covers the whole life of this process, including the parsing and rendering above.
  // RUSAGE_SELF leaves out the git children.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return Report{std::chrono::duration<double, std::milli>(first_done - start).count(),
                std::chrono::duration<double, std::milli>(repeat_done - first_done).count(),
                std::chrono::duration<double, std::micro>(render_done - render_start).count(),
                (*parsed)->lines.size(), usage.ru_maxrss};
}

// Makes one repository per size, outside the measurement, and lets a fresh process measure the
// guard on it.
void ContextArtifacts(benchmark::State& state) {
  const auto artifacts = static_cast<std::size_t>(state.range(0));
  veltrix::bench::TempFolder folder("repository-guard");
  const fs::path repo = folder.path() / "repo";
  const fs::path home = folder.path() / "home";
  fs::create_directories(home);
  // Git refuses a commit without content, so the repository needs at least one file before the
  // commit below.
  veltrix::bench::write_sync_file(repo / "README.md", "repository\n");
  veltrix::bench::git(repo, home, {"init", "--quiet"});
  veltrix::bench::git(repo, home, {"add", "--all"});
  veltrix::bench::git(repo, home, {"commit", "--quiet", "-m", "files"});
  Report report;
  for (auto _ : state) {
    try {
      // Removes the file so that the first run has to write the block; one left by an earlier
      // iteration would be found equal. An absent file is no error for remove.
      fs::remove(repo / ".git" / "info" / "exclude");
      report = veltrix::bench::from_bytes<Report>(veltrix::bench::in_fresh_process(
          [&] { return veltrix::bench::bytes_of(measure(repo, home, artifacts)); }));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    state.SetIterationTime(report.first_ms / 1e3);
  }
  // The counters are set after the loop from the last report; with the single iteration registered
  // below they are the figures of one run, not means.
  state.counters["first_ms"] = report.first_ms;
  state.counters["repeat_ms"] = report.repeat_ms;
  state.counters["render_us"] = report.render_us;
  state.counters["lines"] = static_cast<double>(report.lines);
  state.counters["peak_rss_mib"] = static_cast<double>(report.peak_rss_kib) / 1024.0;
}

}  // namespace

BENCHMARK(ContextArtifacts)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
