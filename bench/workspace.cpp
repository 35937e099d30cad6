// Opening a committed data folder as the application does: the set-up that mounts the
// saved selection (its decoding, the clone's identity, the scaffold and the cold
// scan), the first and a second `list`, and one `save` of a prompt with its reindex, each
// through the command dispatcher, in a fresh process per measurement so that nothing
// of an earlier one is warm except the page cache. The files were just written, so
// the page cache is warm; nothing is dropped.
//
// The kind mix at N artifacts: 80% the mixed corpus (of those 40% contents, 30%
// prompts, 20% flows, 10% contexts) and 5% each of skills, commands, agents and
// memories, spread over the contexts and `global`. At 1,000: 320 contents, 240
// prompts, 160 flows, 80 contexts, 50 skills (each with one asset file), 50
// commands, 50 agents, 50 memories. At 10,000: ten times that.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/commands/workspace_state.hpp"
#include "app/data_folder/selection.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/setup.hpp"
#include "app/repository_context.hpp"
#include "core/json/reader.hpp"
#include "core/parser/prompt.hpp"
#include "core/record/record.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"
#include "selected_profile.hpp"
#include "platform/child_process.hpp"
#include "workspace/workspace.hpp"

namespace {

using namespace veltrix;
using bench::committed_data_folder;
using bench::DataFolder;
using bench::send;
namespace ipc = veltrix_lib::ipc;
namespace lib = veltrix_lib::lib;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one child measured; trivially copyable, so it crosses the pipe as bytes.
struct Measured {
  double load_ms = 0;  // the set-up: selection, identity, scaffold, scan and install
  double cold_list_ms = 0;
  double warm_list_ms = 0;
  double save_ms = 0;
  double maxrss_mib = 0;  // peak of the whole child, set-up included
  std::uint64_t listed = 0;
  std::uint64_t parse_errors = 0;
  std::uint64_t errors = 0;  // hard findings over every summary
};

// In the child: a profile of its own whose selection names the data folder, as the
// first-run wizard left it, then the set-up that mounts it, then the phases.
Measured measure(const bench::TempFolder& temp, const DataFolder& folder) {
  lib::App* app = bench::app_with_selection(temp, folder);

  Measured measured;
  Clock::time_point start = Clock::now();
  bench::set_up(*app);
  measured.load_ms = ms_since(start);
  {
    auto mounted = app->state<veltrix_lib::commands::ManagedWorkspace>()->lock();
    if (!mounted || (*mounted)->root() != folder.root) throw std::runtime_error("the set-up mounted no data folder");
  }

  start = Clock::now();
  const ipc::Answer cold = send(*app, "list", "{}");
  measured.cold_list_ms = ms_since(start);

  start = Clock::now();
  send(*app, "list", "{}");
  measured.warm_list_ms = ms_since(start);

  start = Clock::now();
  const ipc::Answer saved = send(*app, "save", folder.save_body);
  measured.save_ms = ms_since(start);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  measured.maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux

  if (!saved.json.starts_with(R"({"status":"saved")")) throw std::runtime_error("save: " + saved.json);
  auto summaries = json::parse(cold.json);
  if (!summaries || !summaries->is_array()) throw std::runtime_error("list answer is not an array");
  for (const json::Value& summary : summaries->as_array()) {
    ++measured.listed;
    const json::Value* parse_error = summary.as_object().find("parse_error");
    if (parse_error && !parse_error->is_null()) ++measured.parse_errors;
    measured.errors += summary.as_object().find("errors")->as_u64();
  }
  return measured;
}

void open_workspace(benchmark::State& state) {
  const bench::TempFolder temp("workspace");
  const DataFolder folder = committed_data_folder(temp, static_cast<std::size_t>(state.range(0)));
  Measured sum;
  double peak_mib = 0;
  Measured last;
  for (auto _ : state) {
    last = bench::from_bytes<Measured>(bench::in_fresh_process([&] { return bench::bytes_of(measure(temp, folder)); }));
    state.SetIterationTime((last.load_ms + last.cold_list_ms) / 1000.0);
    sum.load_ms += last.load_ms;
    sum.cold_list_ms += last.cold_list_ms;
    sum.warm_list_ms += last.warm_list_ms;
    sum.save_ms += last.save_ms;
    peak_mib = std::max(peak_mib, last.maxrss_mib);
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["load_ms"] = benchmark::Counter(sum.load_ms, average);
  state.counters["cold_list_ms"] = benchmark::Counter(sum.cold_list_ms, average);
  state.counters["warm_list_ms"] = benchmark::Counter(sum.warm_list_ms, average);
  state.counters["save_ms"] = benchmark::Counter(sum.save_ms, average);
  state.counters["maxrss_MiB"] = peak_mib;
  state.counters["artifacts"] = static_cast<double>(folder.artifacts);
  state.counters["listed"] = static_cast<double>(last.listed);
  state.counters["parse_errors"] = static_cast<double>(last.parse_errors);
  state.counters["errors"] = static_cast<double>(last.errors);
}

// A failure skips the size with its text and still removes the temp folder.
void BM_WorkspaceOpen(benchmark::State& state) {
  try {
    open_workspace(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
// The iteration time is the set-up's mount and the first list: until the sidebar shows.
BENCHMARK(BM_WorkspaceOpen)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
