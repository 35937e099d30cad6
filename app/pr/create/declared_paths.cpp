/*
 * Answers from the runtime's per-file state alone which declared paths a pull request already
 * holds. `candidates` lists one bucket's paths in a fixed order, and `check_declared_paths`
 * filters them and drops repeats across buckets. Both read the same map by reference, so the lock
 * stays held until the result is built.
 */
#include "app/pr/create/declared_paths.hpp"

#include <set>

#include "app/data/artifact_ids.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/support.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr::PrBucketSpec;

std::vector<std::string> candidates(const PrBucketSpec& bucket, const FilePrStates& files) {
  std::vector<std::string> paths;
  if (bucket.include_registry) paths.emplace_back("categories.yaml");
  if (bucket.include_memory_meta) paths.emplace_back("memory-meta.yaml");
  for (const std::string& slug : bucket.include_workflow_types) paths.push_back("contexts/" + slug + "/workflow-type.json");
  if (bucket.include_workflow_denylist) paths.emplace_back("workflow-type-denylist.yaml");
  for (const std::string& slug : bucket.include_origins) paths.push_back("contexts/" + slug + "/origins.yaml");
  for (const auto& change : bucket.file_changes) {
    const auto id = commands::artifact_id_from_dto(change.artifact_id);
    const auto folder = support::skill_repo_dir(id);  // ends with "/", so a sibling never matches
    if (!folder) {
      // An artifact without a folder stands for one path, listed even when the state has no entry
      // for it; the caller filters it.
      paths.push_back(clone_scope::repository_path(id));
      continue;
    }
    // The map is ordered by path, so a folder's entries form one run from `lower_bound` on. For
    // "skills/a/" the run takes in "skills/a/x.md" and stops at "skills/b/x.md".
    for (auto entry = files.lower_bound(*folder); entry != files.end() && entry->first.starts_with(*folder); ++entry) {
      if (entry->second.pending_pr) paths.push_back(entry->first);
    }
  }
  return paths;
}

}  // namespace

std::expected<std::vector<ipc::dto::pr_attribution::PrAttributedPathDto>, std::string> check_declared_paths(
    lib::App& app, const ipc::dto::pr::PrCreateSpec& spec) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string("PrRuntime not managed"));
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
  const FilePrStates& files = (*held)->files;
  std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> tracked;
  std::set<std::string> seen;
  for (const PrBucketSpec& bucket : spec.buckets) {
    for (std::string& path : candidates(bucket, files)) {
      // Two buckets that both include the registry yield "categories.yaml" twice; the second
      // insert fails and the path is skipped.
      if (!seen.insert(path).second) continue;
      const auto entry = files.find(path);
      if (entry != files.end() && entry->second.pending_pr) tracked.push_back({path, *entry->second.pending_pr});
    }
  }
  return tracked;
}

}  // namespace veltrix_lib::pr::create
