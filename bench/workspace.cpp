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
//
// The second benchmark adds a content with 100 referring prompts to that folder and
// measures, on the thread that dispatches (the window's in the application), a
// `rename` of that content (100 rewrites and the move) and a `delete` of a prompt.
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

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_context.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"
#include "core/json/reader.hpp"
#include "core/parser/prompt.hpp"
#include "core/record/record.hpp"
#include "platform/child_process.hpp"
#include "selected_profile.hpp"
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

constexpr std::size_t kReferrers = 100;

// The content "renamed-source" and the prompts "refers-<i>" that embed it, beside the
// generated files; the clone gets a hosting origin so the session can bind to it.
void add_referrers(const bench::TempFolder& temp, const DataFolder& folder) {
  auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("write " + path.string());
    }
    ::close(fd);
  };
  write(folder.root / "contents/renamed-source.md", "---\nslug: renamed-source\ntitle: S\ndescription: D\n---\n\nBody\n");
  for (std::size_t i = 0; i < kReferrers; ++i) {
    const std::string slug = "refers-" + std::to_string(i);
    write(folder.root / "prompts" / (slug + ".md"),
          "---\nslug: " + slug + "\ntitle: R\ndescription: D\n---\n\n<!-- block: content_ref slug=renamed-source -->\n");
  }
  bench::git(folder.root, temp.path() / "home", {"remote", "add", "origin", "https://github.com/bench/data.git"});
}

struct MeasuredChange {
  double rename_ms = 0;
  double delete_ms = 0;
  double maxrss_mib = 0;
  std::uint64_t applied = 0;
};

MeasuredChange measure_change(const bench::TempFolder& temp, const DataFolder& folder) {
  lib::App* app = bench::app_with_selection(temp, folder);
  bench::set_up(*app);
  {
    auto held = app->state<veltrix_lib::pr::ManagedPrRuntime>()->lock();
    if (!held) throw std::runtime_error("pull-request runtime lock poisoned");
    const veltrix_lib::git::RepoOrigin origin{"bench", "data", "main", std::nullopt};
    if (auto bound = veltrix_lib::pr::session::bind_session_clone(**held, origin, folder.root); !bound) {
      throw std::runtime_error("bind: " + bound.error());
    }
  }
  auto slug = json::parse(folder.save_body);
  if (!slug) throw std::runtime_error("save body");
  const std::string prompt = slug->as_object().find("id")->as_object().find("slug")->as_string();

  MeasuredChange measured;
  Clock::time_point start = Clock::now();
  const ipc::Answer renamed = send(*app, "rename", R"({"id":{"kind":"content","slug":"renamed-source"},"newSlug":"renamed-target"})");
  measured.rename_ms = ms_since(start);
  start = Clock::now();
  send(*app, "delete", R"({"id":{"kind":"prompt","slug":")" + prompt + R"("},"deleteFromTargets":true})");
  measured.delete_ms = ms_since(start);

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  measured.maxrss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  auto answer = json::parse(renamed.json);
  if (!answer) throw std::runtime_error("rename answer: " + renamed.json);
  measured.applied = answer->as_object().find("applied_count")->as_u64();
  if (measured.applied != kReferrers + 1) throw std::runtime_error("rename: " + renamed.json);
  return measured;
}

void change_workspace(benchmark::State& state) {
  const bench::TempFolder temp("workspace-change");
  const DataFolder folder = committed_data_folder(temp, static_cast<std::size_t>(state.range(0)));
  add_referrers(temp, folder);
  MeasuredChange sum;
  double peak_mib = 0;
  for (auto _ : state) {
    // Each run changes the folder: a fresh copy per measurement.
    const std::filesystem::path copy = temp.path() / "run";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(folder.root, copy, std::filesystem::copy_options::recursive);
    DataFolder run = folder;
    run.root = copy;
    const MeasuredChange last = bench::from_bytes<MeasuredChange>(
        bench::in_fresh_process([&] { return bench::bytes_of(measure_change(temp, run)); }));
    state.SetIterationTime((last.rename_ms + last.delete_ms) / 1000.0);
    sum.rename_ms += last.rename_ms;
    sum.delete_ms += last.delete_ms;
    peak_mib = std::max(peak_mib, last.maxrss_mib);
  }
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["rename_ms"] = benchmark::Counter(sum.rename_ms, average);
  state.counters["delete_ms"] = benchmark::Counter(sum.delete_ms, average);
  state.counters["maxrss_MiB"] = peak_mib;
  state.counters["artifacts"] = static_cast<double>(folder.artifacts + kReferrers + 1);
}

void BM_WorkspaceRenameAndDelete(benchmark::State& state) {
  try {
    change_workspace(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
// The iteration time is the rename and the delete together.
BENCHMARK(BM_WorkspaceRenameAndDelete)->Arg(1'000)->Arg(10'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
