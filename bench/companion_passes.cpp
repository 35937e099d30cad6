// What the companion tool's work adds to a sync cycle that finds nothing to do: the
// release and target-request passes over empty inboxes and the workflow-type catalog
// built from 20 contexts that each define a type (the catalog unchanged, so it is read
// and compared but not rewritten), over data folders of 1,000 and 10,000 artifacts.
// `maxrss_MiB` is the process's peak.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/lib/app.hpp"
#include "app/sync/release.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/target_requests.hpp"
#include "app/sync/workflow_types.hpp"
#include "sync_corpus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veltrix_lib;

constexpr std::size_t kContexts = 20;

void companion_passes(benchmark::State& state) {
  const std::size_t artifacts = static_cast<std::size_t>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("veltrix-bench-companion-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (std::size_t c = 0; c < kContexts; ++c) {
    const std::string slug = "ctx-" + std::to_string(c);
    veltrix::bench::write_sync_corpus(root / "data", root / "targets" / slug, artifacts / kContexts, slug);
    veltrix::bench::write_sync_file(root / "data" / "contexts" / slug / "workflow-type.json",
                                    R"({"id":")" + slug + R"(","name":"Type )" + slug +
                                        R"(","suggested_repos":[{"name":"svc","origin_url":"https://h.example/o/)" +
                                        slug + R"(.git"}]})");
  }
  fs::create_directories(root / "profile");
  lib::App app;
  app.manage(std::make_shared<sync::ManagedSyncRuntime>(
      sync::SyncRuntime::create(root / "home", root / "profile" / "sync-targets.json",
                                root / "profile" / "sync-state.json", root / "profile" / "sync-log.json")));
  if (!sync::workflow_types::build_catalog(root / "data", root / "profile", "1.0.0")) {
    throw std::runtime_error("catalog not written");
  }
  for (auto _ : state) {
    sync::release::process_release_requests(app);
    sync::target_requests::process_target_requests(app);
    auto built = sync::workflow_types::build_catalog(root / "data", root / "profile", "1.0.0");
    if (!built || *built) throw std::runtime_error("catalog rewritten");
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  fs::remove_all(root);
}

BENCHMARK(companion_passes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
