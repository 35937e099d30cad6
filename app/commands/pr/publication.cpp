/*
 * Answers what is known about a pending publication, first from the runtime alone and then, for a
 * reconciliation, by asking the hosting service. The local review is taken at the start and
 * doubles as the fallback when a later step cannot be completed. The service is asked only under
 * the write gate, and with a session that has been checked again after the gate was taken.
 */
#include "app/commands/pr/publication.hpp"

#include <optional>
#include <utility>

#include "app/git/app_runner.hpp"
#include "app/data/workspace_state.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/client_context.hpp"
#include "app/pr/publication/inspect.hpp"
#include "app/pr/publication_review.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"

namespace veltrix_lib::commands::pr::publication {
namespace {

using ipc::dto::pr_publication::PrPublicationReview;
using ipc::dto::pr_publication::PrPublicationStatus;
namespace pr_publication = veltrix_lib::pr::publication;

// The review is built while the mutex is held and returned by value, so it describes one
// consistent state of the runtime.
PrPublicationReview local_review(veltrix_lib::pr::ManagedPrRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return pr_publication::bare_review(PrPublicationStatus::StorageFailed);
  return pr_publication::publication_status(**held);
}

}  // namespace

PrPublicationReview pr_publication_status(repository_access::RepositoryGuard, lib::App& app) {
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) return pr_publication::bare_review(PrPublicationStatus::StorageFailed);
  return local_review(*runtime);
}

asio::awaitable<PrPublicationReview> pr_reconcile_publication(repository_access::RepositoryGuard repository,
                                                              lib::App& app) {
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) co_return pr_publication::bare_review(PrPublicationStatus::StorageFailed);
  PrPublicationReview local = local_review(*runtime);
  // With no record there is nothing to reconcile, and with unreadable storage nothing to compare,
  // so neither case needs a token or the gate.
  if (local.status == PrPublicationStatus::None || local.status == PrPublicationStatus::StorageFailed) co_return local;

  // Its failure text stays local: the review is the whole answer.
  auto context = session_token_for_command(app, *runtime);
  if (!context) co_return local;

  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return local;
    gate = (*held)->write_gate;
  }
  // Tried, not awaited: a write under way may be changing the very record to be inspected, so the
  // caller gets `Busy` and not the local review read earlier.
  std::optional<veltrix_lib::pr::WriteHold> writing = veltrix_lib::pr::try_hold_write(*gate);
  if (!writing) co_return pr_publication::bare_review(PrPublicationStatus::Busy);

  // The context was copied before the gate was held, so a sign-out may have finished in between.
  // `logout_github` needs the same gate, so none can complete from here on while `writing` lives.
  if (!veltrix_lib::pr::ensure_signed_in(app)) co_return local;
  // Converted once and used for both the resolution and the inspection, so both work against the
  // same origin.
  const ipc::dto::pr::RepoOriginDto origin = ipc::dto::pr::repo_origin_dto(context->origin);
  // A named input: g++ 12 destroys a braced temporary argument of a coroutine twice.
  veltrix_lib::pr::repository::ResolutionInput input{.api_base = std::move(context->api_base),
                                                     .token = std::move(context->token),
                                                     .expected_origin = origin,
                                                     .clone_dir = commands::mounted_workspace_root(app),
                                                     .lease = repository.lease,
                                                     .git = veltrix_lib::git::app_git_runner(app),
                                                     .network = lib::placed_test_network(app)};
  auto provider = co_await veltrix_lib::pr::repository::resolve_repository(app, std::move(input));
  if (!provider) co_return local;
  co_return co_await veltrix_lib::pr::publication::inspect::inspect_publication(app, repository.lease, *provider,
                                                                                origin);
}

}  // namespace veltrix_lib::commands::pr::publication
