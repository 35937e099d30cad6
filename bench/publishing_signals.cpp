// The publishing signals over a whole data folder: the last-modified walk of
// `origin/main` and the set of paths ahead of main, each in a fresh process on the
// published data folder with 10% of its files edited locally.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/commands/last_modified.hpp"
#include "app/pr/publishable.hpp"
#include "published_data_folder.hpp"

namespace {

using veltrix::bench::DataFolder;
using veltrix_lib::git::GitRunner;

void BM_LastModifiedOnMain(benchmark::State& state) {
  veltrix::bench::run(state, "publishing-signals", [](const GitRunner& git, const DataFolder& folder) {
    return [&] { return veltrix_lib::commands::last_modified::last_modified_on_main(git, folder.root).value().size(); };
  });
}

void BM_FilesAheadOfMain(benchmark::State& state) {
  veltrix::bench::run(state, "publishing-signals", [](const GitRunner& git, const DataFolder& folder) {
    return [&] { return veltrix_lib::commands::publishable::files_ahead_of_main_impl(git, folder.root).value().size(); };
  });
}

BENCHMARK(BM_LastModifiedOnMain)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesAheadOfMain)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
