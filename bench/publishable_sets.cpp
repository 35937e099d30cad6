// The composer's queries over a whole data folder, each in a fresh process on the
// published data folder with 10% of its files edited locally: the publishable ids, and
// the classification of every edited artifact against the workspace's snapshot (the
// workspace loaded and the snapshot taken before the clock starts).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/dirty_ops.hpp"
#include "app/pr/publishable.hpp"
#include "published_data_folder.hpp"
#include "workspace/workspace.hpp"

namespace {

using veltrix::bench::DataFolder;
using veltrix::model::ArtifactId;
using veltrix_lib::git::GitRunner;

void BM_ListPublishableIds(benchmark::State& state) {
  veltrix::bench::run(state, "publishable-sets", [](const GitRunner& git, const DataFolder& folder) {
    return [&] { return veltrix_lib::commands::publishable::list_publishable_ids_impl(git, folder.root).value().size(); };
  });
}

void BM_ClassifyEditedArtifacts(benchmark::State& state) {
  veltrix::bench::run(state, "publishable-sets", [](const GitRunner& git, const DataFolder& folder) {
    auto workspace = veltrix::workspace::Workspace::load(folder.root);
    if (!workspace) throw std::runtime_error("workspace: " + workspace.error().message());
    std::vector<ArtifactId> ids;
    for (const std::filesystem::path& file : folder.edited_files) {
      if (auto id = veltrix::workspace::classify_path(file.lexically_relative(folder.root).string())) {
        ids.push_back(std::move(*id));
      }
    }
    auto snapshot = veltrix_lib::commands::dirty_ops::presence_snapshot(*workspace, ids);
    return [&git, &folder, ids = std::move(ids), snapshot = std::move(snapshot)] {
      auto classified = veltrix_lib::commands::dirty_ops::classify_dirty_ops(git, folder.root, snapshot, ids);
      if (!classified) throw std::runtime_error("classify: " + classified.error());
      return classified->size();
    };
  });
}

BENCHMARK(BM_ListPublishableIds)->Arg(1'000)->Arg(10'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyEditedArtifacts)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
