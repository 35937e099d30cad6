#pragma once
// `pr_create`: one pull request per bucket of the composer's request, through the
// creation flow and the publishing commands' layer (app/commands/pr/publish_command.hpp).
#include <expected>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

// The outcome as the flow answered it, or the failure's category; a failure logs one
// `pr_push_failed` with `pr_number` 0.
asio::awaitable<std::expected<ipc::dto::pr::PrCreateOutcomeDto, ipc::dto::pr_publication::PrPublicationFailure>>
pr_create(repository_access::AdmissionOutcome admission, lib::App& app, ipc::dto::pr::PrCreateSpec spec);

}  // namespace veltrix_lib::commands::pr::lifecycle
