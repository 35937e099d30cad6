#pragma once
// What one pull-request update copies out of the workspace and the pull-request runtime
// before it works without their locks: the creation's inputs, the origin it must have
// and the cached summary of the pull request it updates.
#include <cstdint>
#include <expected>

#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/create/inputs.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

// A snapshot; move-only (the token).
struct UpdateInputs {
  create::CreateInputs base;  // data root, token, REST base, rename hints, the two handles
  git::RepoOrigin origin;
  ipc::dto::pr::PrSummaryDto pull;  // its `branch` is the head branch throughout the run
};

// `create::gather_create_inputs` and its failures, then under the runtime's lock again
// ("PrRuntime lock poisoned"): access-required "Origin not detected. Run the setup wizard
// first." without an origin, validation "PR #<number> not in the local cache. Refresh
// first." when no open summary has `number`. Changes nothing.
std::expected<UpdateInputs, create::PublicationError> gather_update_inputs(lib::App& app, std::uint32_t number);

}  // namespace veltrix_lib::pr::update
