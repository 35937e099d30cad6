#pragma once
// A generated data folder (the kind mix of the workspace benchmark) whose main has a
// history of 100 commits, pushed to a bare origin and fetched, with 10% of its files
// edited locally; and the measurement of one read over it in a fresh process, with the
// peak resident sets of that process and of its largest git child. Header only.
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

#include "app/git/runner.hpp"
#include "bench_process.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace veltrix::bench {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCommits = 100;

struct DataFolder {
  std::filesystem::path root;
  std::filesystem::path home;
  std::size_t files = 0;
  std::size_t edited = 0;
  std::vector<std::filesystem::path> edited_files;  // absolute
};

inline void append(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line;
  if (!out) throw std::runtime_error("append to " + file.string());
}

// The data folder's files, in a fixed order.
inline std::vector<std::filesystem::path> files_of(const std::filesystem::path& root) {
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

inline DataFolder published_data_folder(const TempFolder& temp, std::size_t artifacts) {
  DataFolder folder{temp.path() / "data", temp.path() / "home", 0, 0, {}};
  std::filesystem::create_directories(folder.home);
  const DeployableCounts deployables{artifacts / 20, artifacts / 20, artifacts / 20, artifacts / 20};
  in_fresh_process([&] {
    write_data_folder(folder.root, mixed_corpus(artifacts - deployables.total()), deployables);
    return std::string();
  });
  const std::filesystem::path origin = temp.path() / "origin.git";
  git(temp.path(), folder.home, {"init", "-q", "--bare", origin.string()});
  git(folder.root, folder.home, {"init", "-q"});
  git(folder.root, folder.home, {"remote", "add", "origin", "file://" + origin.string()});
  git(folder.root, folder.home, {"add", "-A"});
  git(folder.root, folder.home, {"commit", "-q", "-m", "commit 1"});
  const std::vector<std::filesystem::path> files = files_of(folder.root);
  folder.files = files.size();
  // Each later commit edits its own slice of the files, so every file has a date.
  for (std::size_t commit = 2; commit <= kCommits; ++commit) {
    for (std::size_t i = commit % (kCommits - 1); i < files.size(); i += kCommits - 1) {
      append(files[i], "\nEdited in commit " + std::to_string(commit) + ".\n");
    }
    git(folder.root, folder.home, {"commit", "-q", "-am", "commit " + std::to_string(commit)});
  }
  git(folder.root, folder.home, {"push", "-q", "origin", "HEAD:main"});
  git(folder.root, folder.home, {"fetch", "-q", "origin"});
  for (std::size_t i = 0; i < files.size(); i += 10, ++folder.edited) {
    append(files[i], "\nA local edit.\n");
    folder.edited_files.push_back(files[i]);
  }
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

// `work(git, folder)` prepares in the fresh process and answers the callable that is
// measured, which answers how many results it gave.
template <class Work>
void run_measured(benchmark::State& state, const std::string& name, Work work) {
  const TempFolder temp(name);
  const DataFolder folder = published_data_folder(temp, static_cast<std::size_t>(state.range(0)));
  double total_ms = 0;
  Measured last;
  Measured peak;
  for (auto _ : state) {
    last = from_bytes<Measured>(in_fresh_process([&] {
      const veltrix_lib::git::GitRunner git(git_environment(folder.home));
      return bytes_of(measure(work(git, folder)));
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
void run(benchmark::State& state, const std::string& name, Work work) {
  try {
    run_measured(state, name, work);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace veltrix::bench
