#pragma once
// Before a creation plans anything: the paths its buckets declare that a pull request
// already carries, which the creation answers as attributed elsewhere.
#include <expected>
#include <string>
#include <vector>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::pr::create {

// Under the pull-request runtime's lock, with no file or git work: bucket by bucket the
// candidates "categories.yaml", "memory-meta.yaml", each workflow type's
// "contexts/<slug>/workflow-type.json", "workflow-type-denylist.yaml", each
// "contexts/<slug>/origins.yaml", then each file change's path (for a skill every
// attributed path under its folder, in path order); each candidate with a pending pull
// request in the runtime's per-file state is listed once, at its first place. Fails
// with "PrRuntime not managed" or "PrRuntime lock poisoned".
std::expected<std::vector<ipc::dto::pr_attribution::PrAttributedPathDto>, std::string> check_declared_paths(
    lib::App& app, const ipc::dto::pr::PrCreateSpec& spec);

}  // namespace veltrix_lib::pr::create
