#pragma once
// The side files an update selects, judged at the time of the run: each one's push
// operation against main and whether another pull request tracks it. Reads the working
// tree and `origin/main`; blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

struct SideFiles {
  std::vector<create::ExpandedOp> operations;  // path-only, in table order
  std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> elsewhere;  // tracked by another pull request
  std::vector<std::string> blocked;  // refused by their push check
};

// In this order, each only when `spec` selects it: "categories.yaml", "memory-meta.yaml",
// each slug's "contexts/<slug>/workflow-type.json", "workflow-type-denylist.yaml", each
// slug's "contexts/<slug>/origins.yaml". Each is looked up in the attribution (a pull
// request other than `number` lists it as elsewhere), then its push operation decides:
// refused lists it as blocked, equal to main adds nothing, else one path-only operation.
// Nothing listed stops the others. Fails with the attribution lookup's failures, or as
// `Storage` with the text of a status git did not answer.
std::expected<SideFiles, create::PublicationError> plan_side_files(lib::App& app, const git::GitRunner& git,
                                                                   const std::filesystem::path& data_root,
                                                                   const ipc::dto::pr::PrUpdateSpec& spec,
                                                                   std::uint32_t number);

// `side` followed by each path of `tracked` that `side` does not list yet (exact text).
std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> merge_attributed_elsewhere(
    std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> side,
    std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> tracked);

}  // namespace veltrix_lib::pr::update
