#pragma once
// The update command: further commits on an open pull request of the session, through
// the publishing commands' layer (app/commands/pr/publish_command.hpp).
#include <expected>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

// `pr::update::run_pr_update` under the layer: a refused admission answers its
// category with nothing logged; an outcome is answered as it came; a failure answers
// its category after one "pr_push_failed" with the pull request's number (and, for a 401, the
// session's authentication invalidated).
asio::awaitable<std::expected<ipc::dto::pr::PrUpdateOutcomeDto, ipc::dto::pr_publication::PrPublicationFailure>>
pr_update(repository_access::AdmissionOutcome admission, lib::App& app, ipc::dto::pr::PrUpdateSpec spec);

}  // namespace veltrix_lib::commands::pr::lifecycle
