/*
 * Gathers an update's inputs as copies, so the later work holds no runtime lock. The creation's
 * inputs come first, then the origin is required, and only then is the runtime locked to find the
 * pull request.
 */
#include "app/pr/update/inputs.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/pr/client_context.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::update {

using create::PublicationError;
using ipc::dto::pr_publication::PrPublicationFailure;

std::expected<UpdateInputs, PublicationError> gather_update_inputs(lib::App& app, std::uint32_t number) {
  auto base = create::gather_create_inputs(app);
  if (!base) return std::unexpected(std::move(base.error()));
  if (!base->origin) {
    return std::unexpected(PublicationError{PublicationError::Categorized{
        PrPublicationFailure::AccessRequired, std::string(commands::pr::kOriginNotDetected)}});
  }
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(PublicationError{PublicationError::Storage{"PrRuntime not managed"}});
  auto held = runtime->lock();
  if (!held) return std::unexpected(create::runtime_poisoned_error());
  const auto& open = (*held)->open_prs;
  auto found = std::ranges::find(open, number, &ipc::dto::pr::PrSummaryDto::number);
  if (found == open.end()) {
    return std::unexpected(PublicationError{
        PublicationError::Validation{"PR #" + std::to_string(number) + " not in the local cache. Refresh first."}});
  }
  // Copied before `base` is moved from, because the origin lives inside it.
  git::RepoOrigin origin = *base->origin;
  // The summary is copied while `held` still guards the list that `found` points into.
  return UpdateInputs{std::move(*base), std::move(origin), *found};
}

}  // namespace veltrix_lib::pr::update
