#pragma once
// What the pull-request runtime's per-file attribution says about an update's paths:
// the paths the pull request already ships and the pull request of one path. Each
// locks the runtime only to read.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

// The paths whose entry names `number` as its pending pull request, in path order.
// Storage "PrRuntime not managed" or "PrRuntime lock poisoned".
std::expected<std::vector<std::string>, create::PublicationError> paths_attributed_to_pr(lib::App& app,
                                                                                          std::uint32_t number);

// The pending pull request of `path`'s entry, none without one; the same failures.
std::expected<std::optional<std::uint32_t>, create::PublicationError> attributed_pr_of_path(lib::App& app,
                                                                                             std::string_view path);

}  // namespace veltrix_lib::pr::update
