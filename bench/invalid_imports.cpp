// The scan behind the import-invalid badges, as `list_invalid_imports` runs it on the
// interface's thread: every skill's SKILL.md, command, agent and memory under
// `contexts/` read in full and validated. The data folder holds N deployables (a
// quarter of each kind, spread over ten contexts and `global`, each skill with an asset
// that is not read) beside a small mixed corpus, written once per size with the
// workspace benchmark's corpus writer; 5 % of the deployables (commands whose front
// matter no longer parses) are invalid. Warm page cache. `maxrss_MiB` is the process's
// peak, generation included: run one size per process to read it for that size.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/commands/invalid_imports.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace {

using namespace veltrix;

// Overwrites the first `count` generated commands with a front matter that fails to parse.
void break_commands(const std::filesystem::path& root, std::size_t count) {
  std::size_t broken = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "contexts")) {
    if (broken == count) return;
    if (entry.path().parent_path().filename() != "commands") continue;
    bench::corpus_generator_detail::write_file(root, std::filesystem::relative(entry.path(), root),
                                               "---\ndescription: [unclosed\n---\n\nBody\n");
    ++broken;
  }
  if (broken != count) throw std::runtime_error("too few commands to break");
}

void BM_ScanInvalidImports(benchmark::State& state) {
  const auto deployables_total = static_cast<std::size_t>(state.range(0));
  std::string pattern = (std::filesystem::temp_directory_path() / "veltrix-bench-imports-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
  const std::filesystem::path root = pattern;
  const std::size_t each = deployables_total / 4;
  bench::write_data_folder(root, bench::mixed_corpus(100), bench::DeployableCounts{each, each, each, each});
  const std::size_t invalid = deployables_total / 20;
  break_commands(root, invalid);

  std::size_t listed = 0;
  for (auto _ : state) {
    auto scan = veltrix_lib::commands::scan_invalid_imports(root);
    if (!scan) {
      state.SkipWithError(scan.error().c_str());
      break;
    }
    listed = scan->size();
    benchmark::DoNotOptimize(scan);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (listed != invalid) state.SkipWithError("the scan did not list exactly the broken commands");

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["deployables"] = static_cast<double>(each * 4);
  state.counters["invalid"] = static_cast<double>(listed);
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ScanInvalidImports)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
