// One measured run of the sync engine for bench/sync_speed.py: in a fresh profile of
// its own, the application set up on a copy of a generated data clone (the context
// "bench" with N skills, commands and agents and one memory) and one project target,
// it times the first full sync (`run_cycle`), a no-op cycle and five save-time pushes
// (`push_file`), checks each, and prints one JSON line with every phase's wall time,
// CPU time and peak resident growth. A failed check exits 1 with its reason and no
// figure. Usage: bench_sync_worker --clone DIR --n N --scratch DIR
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/data/selection.hpp"
#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/runtime.hpp"
#include "bench_process.hpp"
#include "core/model/artifact_id.hpp"
#include "selected_profile.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = veltrix_lib::lib;
namespace sync = veltrix_lib::sync;
using Clock = std::chrono::steady_clock;
using veltrix::model::ArtifactId;
using veltrix::model::context_scope::Context;

constexpr std::string_view kContext = "bench";

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "sync_worker: " << why << "\n";
  std::_Exit(1);
}

// The events the application sent, as their JSON texts.
class Recorder {
 public:
  void add(std::string_view json) {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(json);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

std::string kind_of(const std::string& json) {
  const auto at = json.find(R"("kind":")");
  if (at == std::string::npos) return {};
  const auto from = at + 8;
  return json.substr(from, json.find('"', from) - from);
}

std::size_t count_kind(const std::vector<std::string>& events, std::string_view kind) {
  std::size_t n = 0;
  for (const std::string& event : events) n += kind_of(event) == kind ? 1 : 0;
  return n;
}

// The kibibytes of a "/proc/self/status" line such as "VmHWM:".
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return 0;
}

// Resets the peak resident set to the current one, where the kernel allows it.
bool reset_peak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return done;
}

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Phase {
  double wall_ms = 0;
  double cpu_ms = 0;
  long rss_growth_kib = 0;
};

bool peak_resettable = false;

template <class Work>
Phase timed(Work&& work) {
  peak_resettable = reset_peak();
  const long base = peak_resettable ? status_kib("VmRSS:") : status_kib("VmHWM:");
  const double cpu = cpu_ms();
  const auto start = Clock::now();
  work();
  const auto end = Clock::now();
  Phase phase;
  phase.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  phase.cpu_ms = cpu_ms() - cpu;
  phase.rss_growth_kib = std::max(0L, status_kib("VmHWM:") - base);
  return phase;
}

std::string json_of(const Phase& phase) {
  std::ostringstream out;
  out << R"({"wall_ms":)" << phase.wall_ms << R"(,"cpu_ms":)" << phase.cpu_ms << R"(,"rss_growth_kib":)"
      << phase.rss_growth_kib << "}";
  return out.str();
}

// What a folder holds, entry by entry: kind, inode, size and modification time.
using Tree = std::map<std::string, std::tuple<unsigned, ino_t, off_t, long long>>;

Tree tree_of(const fs::path& root) {
  Tree tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) fail("walk " + root.string() + ": " + error.message());
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0) continue;
    tree[fs::relative(it->path(), root).string()] = {
        status.st_mode, status.st_ino, status.st_size,
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
  }
  return tree;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The copies the target must hold after the first sync: every regular file outside
// `.git`, by its path below the target.
std::set<std::string> expected_copies(std::size_t n) {
  std::set<std::string> copies{"AGENTS.md", "CLAUDE.md"};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string s = "s-" + std::to_string(i), c = "c-" + std::to_string(i), a = "a-" + std::to_string(i);
    copies.insert(".claude/skills/" + s + "/SKILL.md");
    copies.insert(".agents/skills/" + s + "/SKILL.md");
    copies.insert(".claude/commands/" + c + ".md");
    copies.insert(".claude/agents/" + a + ".md");
    copies.insert(".codex/agents/" + a + ".toml");
    copies.insert(".agents/agents/" + a + ".md");
  }
  return copies;
}

std::set<std::string> copies_in(const fs::path& target) {
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) found.insert(fs::relative(it->path(), target).string());
  }
  return found;
}

struct Options {
  fs::path clone;
  fs::path scratch;
  std::size_t n = 0;
  std::size_t more_noops = 0;  // untimed no-op cycles after the timed ones, for a profiler
  bool withdraw = false;  // also time the withdrawal of every skill's copies
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--clone") {
      options.clone = argv[i + 1];
    } else if (name == "--scratch") {
      options.scratch = argv[i + 1];
    } else if (name == "--n") {
      options.n = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (name == "--more-noops") {
      options.more_noops = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (name == "--withdraw") {
      options.withdraw = std::string_view(argv[i + 1]) == "1";
    } else {
      fail("unknown option " + std::string(name));
    }
  }
  if (options.clone.empty() || options.scratch.empty() || options.n == 0) {
    fail("usage: bench_sync_worker --clone DIR --n N --scratch DIR [--more-noops K] [--withdraw 1]");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  fs::create_directories(options.scratch);
  std::string pattern = (fs::absolute(options.scratch) / "worker-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  const fs::path run = pattern;
  const fs::path home = run / "home";
  for (const char* sub : {".config", ".local/state", ".local/share", ".cache"}) fs::create_directories(home / sub);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

  // A fresh copy of the clone, and the project target: a git repository with one commit.
  const fs::path clone = run / "clone";
  fs::copy(options.clone, clone, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path target = run / "target";
  fs::create_directories(target);
  try {
    veltrix::bench::write_sync_file(target / "README.md", "# bench target\n");
    veltrix::bench::git(target, home, {"init", "--quiet"});
    veltrix::bench::git(target, home, {"add", "README.md"});
    veltrix::bench::git(target, home, {"commit", "--quiet", "-m", "start"});
  } catch (const std::exception& error) {
    fail(error.what());
  }
  const fs::path git_count = run / "git-runs";
  veltrix::bench::count_git_runs(run / "bin", git_count);

  auto profile = lib::profile_folder();
  if (!profile) fail("profile folder: " + profile.error());
  namespace selection = veltrix_lib::data_folder::selection;
  if (auto selected = selection::save_first_selection(*profile / selection::kSelectionFile, clone); !selected) {
    fail("select: " + std::string(selection::display_text(selected.error())));
  }

  auto recorder = std::make_shared<Recorder>();
  lib::AppOptions app_options;
  app_options.event_sink = [recorder](std::string_view, std::string_view json) -> std::expected<void, std::string> {
    recorder->add(json);
    return {};
  };
  auto* app = new lib::App(std::move(app_options));  // never destroyed: the process ends with _Exit
  // The runtime set-up would build. No poller task runs, as the bridge's --no-sync-poller:
  // the cycles are the bench's own, and a target added meanwhile waits for its first one.
  auto runtime = std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      home, *profile / "sync-targets.json", *profile / "sync-state.json", *profile / "sync-log.json"));
  app->manage(runtime);
  lib::call_record(*app).fail_with("start_sync_poller", "the sync benchmark runs its cycles itself");
  lib::call_record(*app).fail_with("start_pr_polling", "the sync benchmark runs no pull-request poller");
  std::atomic<bool> finished{false};
  if (auto set_up = lib::setup_application(*app, lib::application_events(), finished); !set_up) {
    fail("set-up: " + set_up.error());
  }
  try {
    veltrix::bench::send(*app, "accept_ownership_notice", "{}");
    const std::string body = R"({"context":"bench","path":")" + target.string() +
                             R"(","label":"bench","data_folder_path":null})";
    const auto added = veltrix::bench::send(*app, "add_target", body);
    if (added.json.find("Duplicate") != std::string::npos) fail("add_target: " + added.json);
  } catch (const std::exception& error) {
    fail(error.what());
  }
  recorder->take();

  // The sources' bytes, and the resident memory before the first cycle.
  std::uintmax_t source_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(clone / "contexts")) {
    if (entry.is_regular_file()) source_bytes += entry.file_size();
  }
  const long rss_start_kib = status_kib("VmRSS:");

  // 1. The full sync.
  const Phase full = timed([&] { sync::polling::run_cycle(*app); });
  {
    const auto events = recorder->take();
    if (const auto failed = count_kind(events, "push_failed"); failed != 0) {
      for (const std::string& event : events) {
        if (kind_of(event) == "push_failed") fail("the full sync sent push_failed: " + event);
      }
    }
    const std::set<std::string> found = copies_in(target);
    std::set<std::string> wanted = expected_copies(options.n);
    wanted.insert("README.md");
    if (found != wanted) {
      std::string diff;
      for (const auto& path : wanted) {
        if (!found.contains(path) && diff.size() < 400) diff += " missing " + path;
      }
      for (const auto& path : found) {
        if (!wanted.contains(path) && diff.size() < 800) diff += " extra " + path;
      }
      fail("the target holds " + std::to_string(found.size() - 1) + " copies, not " +
           std::to_string(wanted.size() - 1) + ":" + diff);
    }
    if (read_file(target / "CLAUDE.md") != "@AGENTS.md\n") fail("CLAUDE.md is not the pointer");
  }

  // 2. The no-op cycle right after the full sync, then one in the steady state that
  // runs all day, a while after the files last changed.
  const auto noop_cycle = [&] {
    const Tree target_before = tree_of(target), home_before = tree_of(home);
    const std::uint64_t git_before = veltrix::bench::git_runs(git_count);
    const Phase phase = timed([&] { sync::polling::run_cycle(*app); });
    const std::uint64_t git_started = veltrix::bench::git_runs(git_count) - git_before;
    if (git_started != 0) fail("the no-op cycle started git " + std::to_string(git_started) + " times");
    if (tree_of(target) != target_before) fail("the no-op cycle changed the target");
    if (tree_of(home) != home_before) fail("the no-op cycle changed HOME or the profile");
    const auto events = recorder->take();
    if (events.size() != 1 || kind_of(events.front()) != "cycle_completed") {
      std::string kinds;
      for (const std::string& event : events) kinds += " " + kind_of(event);
      fail("the no-op cycle sent:" + kinds);
    }
    return phase;
  };
  const Phase noop = noop_cycle();
  const Phase settled = noop_cycle();
  const long rss_between_kib = status_kib("VmRSS:");  // what stays resident until the next cycle
  for (std::size_t i = 0; i < options.more_noops; ++i) noop_cycle();

  // 3. Five pushes, each after one skill's SKILL.md was rewritten.
  const fs::path data_root = fs::canonical(clone);
  std::vector<Phase> pushes;
  for (int i = 0; i < 5; ++i) {
    const std::string slug = "s-" + std::to_string(i % options.n);
    const std::string relative = "contexts/bench/skills/" + slug + "/SKILL.md";
    const std::string bytes = "---\nname: " + slug + "\ndescription: Rewritten " + std::to_string(i) +
                              "\n---\n\nSaved again, round " + std::to_string(i) + ".\n";
    veltrix::bench::write_sync_file(data_root / relative, bytes);
    const ArtifactId artifact{ArtifactId::Skill{Context::named(std::string(kContext)), slug}};
    recorder->take();
    std::expected<void, std::string> pushed;
    pushes.push_back(timed([&] { pushed = sync::apply::push_file(*app, *runtime, data_root, artifact, relative); }));
    if (!pushed) fail("push " + slug + ": " + pushed.error());
    if (read_file(target / ".claude/skills" / slug / "SKILL.md") != bytes) fail("push " + slug + ": stale copy");
    const auto events = recorder->take();
    if (count_kind(events, "pushed") != 1) fail("push " + slug + ": " + std::to_string(count_kind(events, "pushed")) + " pushed events");
  }

  // 4. Optionally every skill's source deleted at once: the automatic withdrawal waits
  // out its debounce, then one cycle removes all their copies in every layout.
  std::optional<Phase> withdrawal;
  std::size_t withdrawn = 0;
  if (options.withdraw) {
    fs::remove_all(data_root / "contexts/bench/skills");
    const std::size_t before = copies_in(target).size();
    recorder->take();
    for (int cycle = 0; cycle < 6 && !withdrawal; ++cycle) {
      const Phase phase = timed([&] { sync::polling::run_cycle(*app); });
      const auto events = recorder->take();
      if (count_kind(events, "push_failed") != 0) fail("the withdrawal sent push_failed");
      withdrawn = count_kind(events, "output_removed");
      if (withdrawn != 0) withdrawal = phase;
    }
    if (!withdrawal) fail("no cycle withdrew the deleted skills' copies");
    if (before - copies_in(target).size() != withdrawn) fail("the withdrawal's events do not match the removed copies");
  }

  std::ostringstream out;
#ifdef __OPTIMIZE__
  const bool optimized = true;
#else
  const bool optimized = false;
#endif
  out << R"({"optimized":)" << (optimized ? "true" : "false") << R"(,"n":)" << options.n
      << R"(,"artifacts":)" << 3 * options.n + 1 << R"(,"copies":)" << 6 * options.n + 2
      << R"(,"peak_reset":)" << (peak_resettable ? "true" : "false") << R"(,"full_sync":)" << json_of(full)
      << R"(,"noop":)" << json_of(noop) << R"(,"noop_settled":)" << json_of(settled) << R"(,"source_bytes":)" << source_bytes
      << R"(,"rss_start_kib":)" << rss_start_kib << R"(,"rss_between_kib":)" << rss_between_kib << R"(,"pushes":[)";
  for (std::size_t i = 0; i < pushes.size(); ++i) out << (i ? "," : "") << json_of(pushes[i]);
  out << "]";
  if (withdrawal) out << R"(,"withdrawal":)" << json_of(*withdrawal) << R"(,"withdrawn":)" << withdrawn;
  out << "}\n";
  std::cout << out.str() << std::flush;
  std::_Exit(0);  // the driver removes the scratch folder

}
