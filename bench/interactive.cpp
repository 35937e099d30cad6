// The commands the interface calls when a screen opens, after a save and after an
// outside change, each through the command dispatcher over a generated data folder
// whose `main` is pushed to a bare origin and fetched (so `origin/main` exists), with
// 5% of its files edited since. Each row runs in a fresh process: the set-up mounts
// the folder, then the command is called several times and the median call is kept,
// with the peak resident set of that process.
//
// The first benchmark is the start: the set-up to the first `list`, beside the read
// floor, the time to read every artifact file once (the page cache is warm; nothing is
// dropped); its `ratio` counter is the one to watch.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/data/artifact_ids.hpp"
#include "app/git/answer_cache.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"
#include "core/record/record.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"
#include "selected_profile.hpp"
#include "workspace/workspace.hpp"

namespace {

using namespace veltrix;
using bench::DataFolder;
using bench::send;
namespace lib = veltrix_lib::lib;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of every thread of this process: beside the wall time, the work itself,
// which a loaded machine does not stretch.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double maxrss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// The generated folder, its files (data-relative), and the ids of the edited ones.
struct Published {
  DataFolder folder;
  std::filesystem::path home;
  std::vector<std::string> files;
  std::vector<std::string> edited_ids;  // each id's JSON
};

std::string id_json(const model::ArtifactId& id) {
  return record::to_json_text(veltrix_lib::commands::artifact_id_to_dto(id));
}

Published published(const bench::TempFolder& temp, std::size_t artifacts) {
  Published out;
  out.folder = bench::committed_data_folder(temp, artifacts);
  out.home = temp.path() / "home";
  const std::filesystem::path origin = temp.path() / "origin.git";
  bench::git(temp.path(), out.home, {"init", "-q", "--bare", origin.string()});
  bench::git(out.folder.root, out.home, {"remote", "add", "origin", "file://" + origin.string()});
  // Packed, as a clone fetched from its host is: not ten thousand loose objects.
  bench::git(out.folder.root, out.home, {"repack", "-adq"});
  bench::git(out.folder.root, out.home, {"push", "-q", "origin", "HEAD:main"});
  bench::git(out.folder.root, out.home, {"fetch", "-q", "origin"});
  // A hosting origin, so the pull-request session can bind; nothing fetches again.
  bench::git(out.folder.root, out.home, {"remote", "set-url", "origin", "https://github.com/bench/data.git"});
  std::string listed = bench::git(out.folder.root, out.home, {"ls-files", "-z"});
  for (std::size_t start = 0; start < listed.size();) {
    const std::size_t end = listed.find('\0', start);
    out.files.push_back(listed.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < out.files.size(); i += 20) {
    // A comment in a YAML file, so that every edited file still parses.
    const bool yaml = out.files[i].ends_with(".yaml");
    std::ofstream(out.folder.root / out.files[i], std::ios::app | std::ios::binary)
        << (yaml ? "\n# A local edit.\n" : "\nA local edit.\n");
    if (auto id = workspace::classify_path(out.files[i])) out.edited_ids.push_back(id_json(*id));
  }
  return out;
}

void bind_session(lib::App& app, const DataFolder& folder) {
  auto held = app.state<veltrix_lib::pr::ManagedPrRuntime>()->lock();
  if (!held) throw std::runtime_error("pull-request runtime lock poisoned");
  const veltrix_lib::git::RepoOrigin origin{"bench", "data", "main", std::nullopt};
  if (auto bound = veltrix_lib::pr::session::bind_session_clone(**held, origin, folder.root); !bound) {
    throw std::runtime_error("bind: " + bound.error());
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Measured {
  double first_ms = 0;  // before any kept answer
  double median_ms = 0;
  double max_ms = 0;
  double cpu_ms = 0;  // median CPU time per call, all threads
  double maxrss_mib = 0;
  std::uint64_t answer_bytes = 0;
};

// One command: `body(k)` is the k-th call's arguments; `before(k)` runs untimed first.
struct Row {
  const char* name;
  std::function<std::string(int)> body;
  std::function<void(int)> before = [](int) {};
};

Measured measure_row(const bench::TempFolder& temp, const Published& data, const Row& row) {
  lib::App* app = bench::app_with_selection(temp, data.folder);
  bench::set_up(*app);
  bind_session(*app, data.folder);
  std::vector<double> times;
  std::vector<double> cpu;
  Measured measured;
  for (int k = 0; k < kCalls; ++k) {
    row.before(k);
    const std::string body = row.body(k);
    const double cpu_start = process_cpu_ms();
    const Clock::time_point start = Clock::now();
    const auto answer = send(*app, row.name, body);
    times.push_back(ms_since(start));
    cpu.push_back(process_cpu_ms() - cpu_start);
    measured.answer_bytes = answer.json.size();
  }
  std::ranges::sort(cpu);
  measured.cpu_ms = cpu[cpu.size() / 2];
  measured.first_ms = times.front();
  std::ranges::sort(times);
  measured.median_ms = times[times.size() / 2];
  measured.max_ms = times.back();
  measured.maxrss_mib = maxrss_mib();
  return measured;
}

std::vector<Row> rows(const Published& data) {
  const std::filesystem::path root = data.folder.root;
  const std::string prompt_text = record::to_json_text(file_text(root / "prompts/prompt-0.md"));
  const std::string flow_text = record::to_json_text(file_text(root / "flows/flow-0.yaml"));
  const std::string skill = R"({"kind":"skill","context":{"kind":"named","slug":"context-0"},"slug":"skill-0"})";
  std::string edited = "[";
  for (const std::string& id : data.edited_ids) edited += (edited.size() > 1 ? "," : "") + id;
  edited += "]";
  const auto none = [](int) { return std::string("{}"); };
  auto touch = [root](int k) {
    std::ofstream(root / "prompts/prompt-1.md", std::ios::app | std::ios::binary) << "\nOutside edit " << k << ".\n";
  };
  return {
      {"list", none},
      {"reload_workspace", none, touch},
      {"search_index", none},
      {"save", [&data](int k) {
         std::string body = data.folder.save_body;
         // A distinct text per call, so every call writes.
         body.insert(body.rfind("\",\"expectedMtimeMs\""), "\\nSaved " + std::to_string(k) + ".\\n");
         return body;
       }},
      {"create_artifact", [](int k) {
         return R"({"spec":{"kind":"prompt","slug":"created-)" + std::to_string(k) +
                R"(","title":"T","description":"D"}})";
       }},
      {"rename", [](int k) {
         const std::string from = k % 2 == 0 ? "content-7" : "content-7-renamed";
         const std::string to = k % 2 == 0 ? "content-7-renamed" : "content-7";
         return R"({"id":{"kind":"content","slug":")" + from + R"("},"newSlug":")" + to + R"("})";
       }},
      {"delete", [](int k) {
         return R"({"id":{"kind":"prompt","slug":"prompt-)" + std::to_string(100 + k) +
                R"("},"deleteFromTargets":true})";
       }},
      {"render_prompt", [prompt_text](int) { return R"({"text":)" + prompt_text + "}"; }},
      {"render_flow", [flow_text](int) { return R"({"text":)" + flow_text + R"(,"inputs":{}})"; }},
      {"list_invalid_imports", none},
      {"fix_import_format", [skill](int) { return R"({"id":)" + skill + "}"; }},
      {"sync_status", [](int) { return std::string(R"({"context":null})"); }},
      {"list_skill_assets", [skill](int) { return R"({"id":)" + skill + "}"; }},
      {"skill_pr_files", [skill](int) { return R"({"artifactId":)" + skill + "}"; }},
      {"pr_list_mine", none},
      {"list_files_ahead_of_main", none},
      {"list_artifacts_last_modified", none},
      {"list_publishable_ids", none},
      {"classify_dirty_ops", [edited](int) { return R"({"artifactIds":)" + edited + "}"; }},
      {"pr_list_divergent_invalid_files", none},
  };
}

// Generated once per size and kept for every row of that size.
const Published& data_for(std::size_t artifacts) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<bench::TempFolder>>> temps;
  static std::vector<std::pair<std::size_t, std::unique_ptr<Published>>> made;
  for (const auto& [n, p] : made) {
    if (n == artifacts) return *p;
  }
  temps.emplace_back(artifacts, std::make_unique<bench::TempFolder>("interactive"));
  made.emplace_back(artifacts, std::make_unique<Published>(published(*temps.back().second, artifacts)));
  return *made.back().second;
}

const Row& row_named(const std::vector<Row>& all, std::string_view name) {
  for (const Row& row : all) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no row " + std::string(name));
}

void BM_Command(benchmark::State& state, std::string_view name) {
  try {
    const Published& data = data_for(static_cast<std::size_t>(state.range(0)));
    // Each run changes the folder: a fresh copy per measurement.
    const std::filesystem::path copy = data.folder.root.parent_path() / "run";
    Measured last;
    for (auto _ : state) {
      std::filesystem::remove_all(copy);
      std::filesystem::copy(data.folder.root, copy, std::filesystem::copy_options::recursive);
      // Older than the racy window, as a working clone's files are, so that a reload
      // rereads only what a call changed; and the index refreshed after that, so git
      // neither rehashes a copied file nor finds it racily clean.
      std::this_thread::sleep_for(std::chrono::nanoseconds(workspace::kRacyWindowNanoseconds) +
                                  std::chrono::milliseconds(100));
      bench::git(copy, data.home, {"update-index", "-q", "--refresh"});
      // The refreshed index older than the racy window too, so git answers may be kept.
      std::this_thread::sleep_for(std::chrono::nanoseconds(veltrix_lib::git::kGitRacyWindowNanoseconds) +
                                  std::chrono::milliseconds(100));
      Published run = data;
      run.folder.root = copy;
      const std::vector<Row> run_rows = rows(run);
      const Row& run_row = row_named(run_rows, name);
      const bench::TempFolder temp("interactive-run");
      last = bench::from_bytes<Measured>(
          bench::in_fresh_process([&] { return bench::bytes_of(measure_row(temp, run, run_row)); }));
      state.SetIterationTime(last.median_ms / 1000.0);
    }
    state.counters["first_ms"] = last.first_ms;
    state.counters["median_ms"] = last.median_ms;
    state.counters["max_ms"] = last.max_ms;
    state.counters["cpu_ms"] = last.cpu_ms;
    state.counters["maxrss_MiB"] = last.maxrss_mib;
    state.counters["answer_KiB"] = static_cast<double>(last.answer_bytes) / 1024.0;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

struct Start {
  double set_up_ms = 0;
  double first_list_ms = 0;
  double read_floor_ms = 0;
  double maxrss_mib = 0;
};

// Every artifact file of the folder read once, as the scan reads it.
double read_floor_ms(const Published& data) {
  const Clock::time_point start = Clock::now();
  std::size_t bytes = 0;
  for (const std::string& file : data.files) {
    if (!workspace::classify_path(file)) continue;
    bytes += file_text(data.folder.root / file).size();
  }
  benchmark::DoNotOptimize(bytes);
  return ms_since(start);
}

void BM_StartToFirstList(benchmark::State& state) {
  try {
    const Published& data = data_for(static_cast<std::size_t>(state.range(0)));
    std::vector<Start> runs;
    for (auto _ : state) {
      const bench::TempFolder temp("interactive-start");
      const Start got = bench::from_bytes<Start>(bench::in_fresh_process([&] {
        Start measured;
        measured.read_floor_ms = read_floor_ms(data);
        lib::App* app = bench::app_with_selection(temp, data.folder);
        Clock::time_point start = Clock::now();
        bench::set_up(*app);
        measured.set_up_ms = ms_since(start);
        start = Clock::now();
        send(*app, "list", "{}");
        measured.first_list_ms = ms_since(start);
        measured.maxrss_mib = maxrss_mib();
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime((got.set_up_ms + got.first_list_ms) / 1000.0);
      runs.push_back(got);
    }
    auto median = [&](auto field) {
      std::vector<double> values;
      for (const Start& run : runs) values.push_back(field(run));
      std::ranges::sort(values);
      return values[values.size() / 2];
    };
    const double start_ms = median([](const Start& s) { return s.set_up_ms + s.first_list_ms; });
    const double floor_ms = median([](const Start& s) { return s.read_floor_ms; });
    state.counters["start_ms"] = start_ms;
    state.counters["set_up_ms"] = median([](const Start& s) { return s.set_up_ms; });
    state.counters["first_list_ms"] = median([](const Start& s) { return s.first_list_ms; });
    state.counters["read_floor_ms"] = floor_ms;
    state.counters["ratio"] = start_ms / floor_ms;
    state.counters["maxrss_MiB"] = median([](const Start& s) { return s.maxrss_mib; });
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_StartToFirstList)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One benchmark per row, in the table's order.
const bool kRegistered = [] {
  const Published none;
  for (const Row& row : rows(none)) {
    const std::string name = row.name;
    benchmark::RegisterBenchmark(("BM_Command/" + name).c_str(),
                                 [name](benchmark::State& state) { BM_Command(state, name); })
        ->Arg(1'000)
        ->Arg(10'000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
