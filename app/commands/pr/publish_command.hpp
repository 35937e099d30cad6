#pragma once
// The command layer of the two publishing commands, `pr_create` and `pr_update`: the
// admission answered as a category, the session captured once, the flow run with the
// lease and that capture, its outcome answered unchanged, and a failure reduced to its
// category after the session's authentication was invalidated (401 only) and one
// `pr_push_failed` was logged. A refusal the user acts on is an outcome: nothing here
// logs or sends for it.
#include <cstdint>
#include <expected>
#include <functional>
#include <utility>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::commands::pr::lifecycle {

using ipc::dto::pr_publication::PrPublicationFailure;

// What a publishing flow receives: the admission's read lease, which it holds (and
// hands to its blocking jobs) until it ends, and the session captured before it began.
struct PublicationGrant {
  repository_access::RepositoryLease lease;
  veltrix_lib::pr::SessionStamp stamp;
};

// busy -> `Busy`, stale -> `RepositoryChanged`, recovery -> `RepositoryUnavailable`.
PrPublicationFailure admission_failure(repository_access::AdmissionFailure reason);

// The admission's lease with the session stamp; a refused admission answers its
// category and an unplaced or poisoned runtime `Storage`, with nothing logged.
std::expected<PublicationGrant, PrPublicationFailure> grant_publication(repository_access::AdmissionOutcome admission,
                                                                        lib::App& app);

// A failed flow's answer. For an authentication failure, first `invalidate_auth` with
// `stamp` and the error's text; then `pr_push_failed` {`pr_number`, the error's text,
// `transient` false} through `log_and_emit` (a failure to log or send only warns).
// Answers the error's category; its text never leaves the activity log's adapter.
PrPublicationFailure report_publication_failure(lib::App& app, const veltrix_lib::pr::SessionStamp& stamp,
                                                std::uint32_t pr_number,
                                                const veltrix_lib::pr::create::PublicationError& error);

// A publishing flow: `flow(grant)` returns
// `asio::awaitable<std::expected<Outcome, PublicationError>>`.
template <class Outcome>
using PublicationFlow = std::move_only_function<
    asio::awaitable<std::expected<Outcome, veltrix_lib::pr::create::PublicationError>>(PublicationGrant)>;

// The whole layer. `pr_number` is the one a failure reports (0 for a creation). Name the
// flow before passing it: g++ 12 may crash on a lambda written inside a `co_await`
// expression. The flow is type-erased: g++ 12 flags a coroutine frame that holds a
// lambda of an unnamed namespace (-Wsubobject-linkage).
template <class Outcome>
asio::awaitable<std::expected<Outcome, PrPublicationFailure>> run_publication_command(
    repository_access::AdmissionOutcome admission, lib::App& app, std::uint32_t pr_number,
    PublicationFlow<Outcome> flow) {
  auto granted = grant_publication(std::move(admission), app);
  if (!granted) co_return std::unexpected(granted.error());
  const veltrix_lib::pr::SessionStamp stamp = granted->stamp;
  std::expected<Outcome, veltrix_lib::pr::create::PublicationError> result = co_await flow(std::move(*granted));
  if (result) co_return std::move(*result);
  co_return std::unexpected(report_publication_failure(app, stamp, pr_number, result.error()));
}

}  // namespace veltrix_lib::commands::pr::lifecycle
