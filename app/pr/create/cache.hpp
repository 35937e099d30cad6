#pragma once
// The pull requests a creation opened, put into the runtime's open list at once so that
// the interface shows them before the poller's next refresh.
#include <expected>
#include <vector>

#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::create {

// Under the runtime's lock, for each summary in order: every open entry of its number
// is replaced by it and its last classified state set; then the open list is sorted by
// `polling::sort_pr_summaries`. An empty list locks nothing. Fails with the storage
// errors "PrRuntime not managed" and "PrRuntime lock poisoned".
std::expected<void, PublicationError> cache_created_prs(lib::App& app,
                                                        const std::vector<ipc::dto::pr::PrSummaryDto>& created);

}  // namespace veltrix_lib::pr::create
