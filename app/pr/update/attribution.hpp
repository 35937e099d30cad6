#pragma once
// What the pull-request runtime's per-file attribution says about an update's paths:
// the paths the pull request already ships, the pull request of one path, and the
// attribution check of the whole change set. Each locks the runtime only to read.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/pr_attribution.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

// The paths whose entry names `number` as its pending pull request, in path order.
// Storage "PrRuntime not managed" or "PrRuntime lock poisoned".
std::expected<std::vector<std::string>, create::PublicationError> paths_attributed_to_pr(lib::App& app,
                                                                                          std::uint32_t number);

// The pending pull request of `path`'s entry, none without one; the same failures.
std::expected<std::optional<std::uint32_t>, create::PublicationError> attributed_pr_of_path(lib::App& app,
                                                                                             std::string_view path);

struct AttributionCheck {
  std::vector<std::string> ambiguous;  // waiting for the user's choice; sorted, each once
  std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> elsewhere;  // in path order
  bool refresh_required = false;  // the attribution is not reconciled
};

// Visits each operation's path, then each rename's old and new path: those left to the
// user's choice, and those an entry gives to another pull request than `number` (the
// later visit of a path wins). Storage "PR state unavailable" for a poisoned runtime,
// "PrRuntime not managed" without one.
std::expected<AttributionCheck, create::PublicationError> check_attribution(
    lib::App& app, const std::vector<create::ExpandedOp>& operations,
    const std::vector<create::ExpandedRename>& renames, std::uint32_t number);

}  // namespace veltrix_lib::pr::update
