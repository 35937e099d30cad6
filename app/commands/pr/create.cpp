/*
 * Wraps the request in a one-shot flow and hands it to the shared publication runner, which passes
 * it a lease and a session stamp.
 */
#include "app/commands/pr/create.hpp"

#include <utility>

#include "app/commands/pr/publish_command.hpp"
#include "app/pr/create/run.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

asio::awaitable<std::expected<ipc::dto::pr::PrCreateOutcomeDto, PrPublicationFailure>> pr_create(
    repository_access::AdmissionOutcome admission, lib::App& app, ipc::dto::pr::PrCreateSpec spec) {
  // `mutable`, because the call moves `spec` out; the flow must therefore run at most once.
  auto flow = [&app, spec = std::move(spec)](PublicationGrant grant) mutable {
    return veltrix_lib::pr::create::run_pr_create(app, std::move(spec), std::move(grant.lease), grant.stamp);
  };
  co_return co_await run_publication_command<ipc::dto::pr::PrCreateOutcomeDto>(std::move(admission), app, 0,
                                                                               std::move(flow));
}

}  // namespace veltrix_lib::commands::pr::lifecycle
