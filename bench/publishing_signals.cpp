// The publishing signals over a whole data folder: the last-modified walk of
// `origin/main` and the set of paths ahead of main, each in a fresh process on a
// generated data folder (the kind mix of the workspace benchmark) whose main has a
// history of 100 commits, pushed to a bare origin and fetched, with 10% of the
// artifact files edited locally. The peak resident sets are the measuring process's
// own and that of its largest git child.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/last_modified.hpp"
#include "app/commands/publishable.hpp"
#include "bench_process.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCommits = 100;

struct DataFolder {
  std::filesystem::path root;
  std::filesystem::path home;
  std::size_t files = 0;
  std::size_t edited = 0;
};

void append(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line;
  if (!out) throw std::runtime_error("append to " + file.string());
}

// The data folder's files, in a fixed order.
std::vector<std::filesystem::path> files_of(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::ranges::sort(files);
  return files;
}

DataFolder published_data_folder(const bench::TempFolder& temp, std::size_t artifacts) {
  DataFolder folder{temp.path() / "data", temp.path() / "home", 0, 0};
  std::filesystem::create_directories(folder.home);
  const bench::DeployableCounts deployables{artifacts / 20, artifacts / 20, artifacts / 20, artifacts / 20};
  bench::in_fresh_process([&] {
    bench::write_data_folder(folder.root, bench::mixed_corpus(artifacts - deployables.total()), deployables);
    return std::string();
  });
  const std::filesystem::path origin = temp.path() / "origin.git";
  bench::git(temp.path(), folder.home, {"init", "-q", "--bare", origin.string()});
  bench::git(folder.root, folder.home, {"init", "-q"});
  bench::git(folder.root, folder.home, {"remote", "add", "origin", "file://" + origin.string()});
  bench::git(folder.root, folder.home, {"add", "-A"});
  bench::git(folder.root, folder.home, {"commit", "-q", "-m", "commit 1"});
  const std::vector<std::filesystem::path> files = files_of(folder.root);
  folder.files = files.size();
  // Each later commit edits its own slice of the files, so every file has a date.
  for (std::size_t commit = 2; commit <= kCommits; ++commit) {
    for (std::size_t i = commit % (kCommits - 1); i < files.size(); i += kCommits - 1) {
      append(files[i], "\nEdited in commit " + std::to_string(commit) + ".\n");
    }
    bench::git(folder.root, folder.home, {"commit", "-q", "-am", "commit " + std::to_string(commit)});
  }
  bench::git(folder.root, folder.home, {"push", "-q", "origin", "HEAD:main"});
  bench::git(folder.root, folder.home, {"fetch", "-q", "origin"});
  for (std::size_t i = 0; i < files.size(); i += 10, ++folder.edited) append(files[i], "\nA local edit.\n");
  return folder;
}

struct Measured {
  double ms = 0;
  double maxrss_mib = 0;        // the measuring process
  double git_maxrss_mib = 0;    // its largest git child
  std::uint64_t answered = 0;   // dates or paths
};

template <class Work>
Measured measure(Work work) {
  const Clock::time_point start = Clock::now();
  const std::size_t answered = work();
  Measured measured;
  measured.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  measured.answered = answered;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  measured.maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  ::getrusage(RUSAGE_CHILDREN, &usage);
  measured.git_maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return measured;
}

template <class Work>
void run_measured(benchmark::State& state, Work work) {
  const bench::TempFolder temp("publishing-signals");
  const DataFolder folder = published_data_folder(temp, static_cast<std::size_t>(state.range(0)));
  double total_ms = 0;
  Measured last;
  Measured peak;
  for (auto _ : state) {
    last = bench::from_bytes<Measured>(bench::in_fresh_process([&] {
      const veltrix_lib::pr::git_cli::GitRunner git(bench::git_environment(folder.home));
      return bench::bytes_of(measure([&] { return work(git, folder.root); }));
    }));
    state.SetIterationTime(last.ms / 1000.0);
    total_ms += last.ms;
    peak.maxrss_mib = std::max(peak.maxrss_mib, last.maxrss_mib);
    peak.git_maxrss_mib = std::max(peak.git_maxrss_mib, last.git_maxrss_mib);
  }
  state.counters["ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
  state.counters["maxrss_MiB"] = peak.maxrss_mib;
  state.counters["git_maxrss_MiB"] = peak.git_maxrss_mib;
  state.counters["files"] = static_cast<double>(folder.files);
  state.counters["edited"] = static_cast<double>(folder.edited);
  state.counters["answered"] = static_cast<double>(last.answered);
}

// A failure skips the size with its text and still removes the temp folder.
template <class Work>
void run(benchmark::State& state, Work work) {
  try {
    run_measured(state, work);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_LastModifiedOnMain(benchmark::State& state) {
  run(state, [](const veltrix_lib::pr::git_cli::GitRunner& git, const std::filesystem::path& root) {
    return veltrix_lib::commands::last_modified::last_modified_on_main(git, root).size();
  });
}

void BM_FilesAheadOfMain(benchmark::State& state) {
  run(state, [](const veltrix_lib::pr::git_cli::GitRunner& git, const std::filesystem::path& root) {
    return veltrix_lib::commands::publishable::files_ahead_of_main_impl(git, root).size();
  });
}

BENCHMARK(BM_LastModifiedOnMain)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesAheadOfMain)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
