#pragma once
// The preflight of a pull-request update: the request is refused before any lock
// is taken when it names no pull request, selects nothing, carries a blank message or
// names a context that cannot be a folder under "contexts/". Pure; reads no state.
#include <expected>

#include "app/ipc/dto/pr.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::update {

// Success, or the validation error of the first check that fails, in this order:
// `pr_number` 0; no file change and no side file selected; a `commit_message` that is
// blank; then each slug of `include_workflow_types` and of `include_origins` that is no
// slug or is "global" ("PrUpdateSpec names an invalid context: <slug>."). The message is
// never trimmed.
std::expected<void, create::PublicationError> validate_update_spec(const ipc::dto::pr::PrUpdateSpec& spec);

}  // namespace veltrix_lib::pr::update
