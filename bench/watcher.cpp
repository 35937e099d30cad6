// The file watcher on a generated data folder (the workspace benchmark's kind mix, with
// a git repository): its start (the walk that adds one inotify watch per folder, the
// thread) at 1,000 and 10,000 artifacts; the mount's scan that places the watches as it
// walks, beside the same scan without them and the separate walk before the scan; and
// 10,000 files rewritten at once, timed from
// the first write to the last bulk event on the channel. Each measurement runs in a
// fresh process, so its peak resident set is its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/lib/app.hpp"
#include "app/watcher/notify.hpp"
#include "bench_process.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"
#include "workspace/workspace.hpp"

namespace {

using namespace veltrix;
namespace lib = veltrix_lib::lib;
namespace notify = veltrix_lib::watcher::notify;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// A data folder of about `artifacts` artifacts in the workspace benchmark's mix, with
// `git init` for a `.git` the watch must prune.
std::filesystem::path data_folder(const bench::TempFolder& temp, std::size_t artifacts) {
  const std::filesystem::path root = temp.path() / "data";
  const bench::DeployableCounts deployables{artifacts / 20, artifacts / 20, artifacts / 20, artifacts / 20};
  bench::in_fresh_process([&] {
    bench::write_data_folder(root, bench::mixed_corpus(artifacts - deployables.total()), deployables);
    return std::string();
  });
  std::filesystem::create_directories(temp.path() / "home");
  bench::git(root, temp.path() / "home", {"init", "-q"});
  return root;
}

// The watcher channel's events as they arrive.
struct Received {
  std::mutex mutex;
  std::size_t events = 0;
  std::size_t bulks = 0;
  std::size_t changes = 0;  // the artifact changes in every bulk and single
  Clock::time_point last_bulk;
};

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string_view::npos; at += what.size()) ++n;
  return n;
}

struct Started {
  double start_ms = 0;
  double watches = 0;
  double maxrss_mib = 0;
};

void BM_WatcherStart(benchmark::State& state) {
  try {
    const bench::TempFolder temp("watcher-start");
    const std::filesystem::path root = data_folder(temp, static_cast<std::size_t>(state.range(0)));
    Started sum;
    double peak = 0;
    for (auto _ : state) {
      const auto got = bench::from_bytes<Started>(bench::in_fresh_process([&] {
        auto* app = new lib::App();  // never destroyed: the child ends with _exit
        const auto start = Clock::now();
        auto handle = notify::start_watcher(*app, root, nullptr, nullptr, "bench/0");
        const auto end = Clock::now();
        if (!handle) throw std::runtime_error(handle.error());
        Started measured{ms_between(start, end), static_cast<double>(handle->watch_count()), peak_mib()};
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime(got.start_ms / 1000.0);
      sum.start_ms += got.start_ms;
      sum.watches = got.watches;
      peak = std::max(peak, got.maxrss_mib);
    }
    state.counters["start_ms"] = benchmark::Counter(sum.start_ms, benchmark::Counter::kAvgIterations);
    state.counters["watches"] = sum.watches;
    state.counters["maxrss_MiB"] = peak;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WatcherStart)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Mounted {
  double scan_ms = 0;      // the scan alone
  double planted_ms = 0;   // the scan placing the watches, and the watcher's start after it
  double separate_ms = 0;  // the separate walk's start, then the scan
  double watches = 0;
  double maxrss_mib = 0;
};

// The three in turn in one fresh process, on a warm page cache: the watch phase of a
// mount is `planted_ms - scan_ms`, and was `separate_ms - scan_ms`.
void BM_PlantedWatcherMount(benchmark::State& state) {
  try {
    const bench::TempFolder temp("watcher-planted");
    const std::filesystem::path root = data_folder(temp, static_cast<std::size_t>(state.range(0)));
    Mounted sum;
    double peak = 0;
    for (auto _ : state) {
      const auto got = bench::from_bytes<Mounted>(bench::in_fresh_process([&] {
        auto* app = new lib::App();  // never destroyed: the child ends with _exit
        auto scanned = [&](workspace::FolderVisits* visits) {
          auto loaded = workspace::Workspace::load(root, visits);
          if (!loaded) throw std::runtime_error(loaded.error().message());
          benchmark::DoNotOptimize(loaded->entries().size());
        };
        Mounted measured;
        scanned(nullptr);  // the cache warm for all three
        auto start = Clock::now();
        scanned(nullptr);
        measured.scan_ms = ms_between(start, Clock::now());

        {
          start = Clock::now();
          auto planted = notify::plant_watcher(*app, root, nullptr, nullptr, "bench/0");
          if (!planted) throw std::runtime_error(planted.error());
          scanned(&planted->visits());
          auto handle = planted->start();
          measured.planted_ms = ms_between(start, Clock::now());
          if (!handle) throw std::runtime_error(handle.error());
          measured.watches = static_cast<double>(handle->watch_count());
        }

        start = Clock::now();
        auto separate = notify::start_watcher(*app, root, nullptr, nullptr, "bench/0");
        if (!separate) throw std::runtime_error(separate.error());
        scanned(nullptr);
        measured.separate_ms = ms_between(start, Clock::now());
        measured.maxrss_mib = peak_mib();
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime(got.planted_ms / 1000.0);
      sum.scan_ms += got.scan_ms;
      sum.planted_ms += got.planted_ms;
      sum.separate_ms += got.separate_ms;
      sum.watches = got.watches;
      peak = std::max(peak, got.maxrss_mib);
    }
    const auto average = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["scan_ms"] = average(sum.scan_ms);
    state.counters["planted_ms"] = average(sum.planted_ms);
    state.counters["separate_ms"] = average(sum.separate_ms);
    state.counters["watches"] = sum.watches;
    state.counters["maxrss_MiB"] = peak;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_PlantedWatcherMount)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

struct Rewritten {
  double rewrite_ms = 0;    // writing the files
  double last_bulk_ms = 0;  // from the first write to the last bulk event
  double events = 0;
  double bulks = 0;
  double changes = 0;
  double maxrss_mib = 0;
};

void BM_WatcherRewriteAtOnce(benchmark::State& state) {
  try {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const bench::TempFolder temp("watcher-rewrite");
    const std::filesystem::path root = data_folder(temp, count + count / 10);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (files.size() == count) break;
      if (entry.is_regular_file() && entry.path().native().find("/.git/") == std::string::npos) {
        files.push_back(entry.path());
      }
    }
    if (files.size() < count) throw std::runtime_error("the generated folder has too few files");
    Rewritten sum;
    for (auto _ : state) {
      const auto got = bench::from_bytes<Rewritten>(bench::in_fresh_process([&] {
        auto received = std::make_shared<Received>();
        lib::AppOptions options;
        options.event_sink = [received](std::string_view, std::string_view json) -> std::expected<void, std::string> {
          std::lock_guard lock(received->mutex);
          ++received->events;
          if (json.find(R"("kind":"bulk")") != std::string_view::npos) {
            ++received->bulks;
            received->last_bulk = Clock::now();
          }
          received->changes += count_of(json, R"({"artifact":)");
          return {};
        };
        auto* app = new lib::App(std::move(options));
        auto handle = notify::start_watcher(*app, root, nullptr, nullptr, "bench/0");
        if (!handle) throw std::runtime_error(handle.error());
        const auto start = Clock::now();
        for (const auto& file : files) std::ofstream(file, std::ios::app) << "\n";
        const auto written = Clock::now();
        // Done once nothing has arrived for 3 seconds.
        std::size_t seen = 0;
        for (;;) {
          std::this_thread::sleep_for(std::chrono::seconds(3));
          std::lock_guard lock(received->mutex);
          if (received->events == seen) break;
          seen = received->events;
        }
        std::lock_guard lock(received->mutex);
        Rewritten measured{ms_between(start, written),
                           received->bulks ? ms_between(start, received->last_bulk) : 0.0,
                           static_cast<double>(received->events),
                           static_cast<double>(received->bulks),
                           static_cast<double>(received->changes),
                           peak_mib()};
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime(got.last_bulk_ms / 1000.0);
      sum = got;
    }
    state.counters["rewrite_ms"] = sum.rewrite_ms;
    state.counters["last_bulk_ms"] = sum.last_bulk_ms;
    state.counters["events"] = sum.events;
    state.counters["bulks"] = sum.bulks;
    state.counters["changes"] = sum.changes;
    state.counters["maxrss_MiB"] = sum.maxrss_mib;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WatcherRewriteAtOnce)->Arg(10'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
