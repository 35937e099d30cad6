/*
 * Hands an update of a pull request to the shared publishing layer, which gets the work as a
 * callback and runs it with the lease of its grant.
 */
#include "app/commands/pr/update.hpp"

#include <utility>

#include "app/commands/pr/publish_command.hpp"
#include "app/git/app_runner.hpp"
#include "app/pr/update/run.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

asio::awaitable<std::expected<ipc::dto::pr::PrUpdateOutcomeDto, PrPublicationFailure>> pr_update(
    repository_access::AdmissionOutcome admission, lib::App& app, ipc::dto::pr::PrUpdateSpec spec) {
  // Copied out before `spec` is moved into the callback below, since the layer needs the number as
  // well. The callback moves its captures out and so can run only once.
  const std::uint32_t number = spec.pr_number;
  auto flow = [&app, spec = std::move(spec)](PublicationGrant grant) mutable {
    return veltrix_lib::pr::update::run_pr_update(app, std::move(grant.lease), std::move(spec),
                                                   veltrix_lib::git::app_git_runner(app));
  };
  co_return co_await run_publication_command<ipc::dto::pr::PrUpdateOutcomeDto>(std::move(admission), app, number,
                                                                              std::move(flow));
}

}  // namespace veltrix_lib::commands::pr::lifecycle
