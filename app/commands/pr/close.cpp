/*
 * Closes one of the user's own pull requests on the hosting service and keeps a local publication
 * record around the remote steps. pr_close calls close_pull_request, which waits for the write
 * gate, takes the session afresh, verifies repository and ownership, writes the record and hands
 * over to close_recorded. That function closes the pull, deletes its branch, updates the local
 * state and clears the record last. A step that fails in between leaves the record in place, and
 * the answer then comes from inspect_publication, as it does when a record was already pending.
 */
#include "app/commands/pr/close.hpp"

#include <utility>
#include <variant>

#include "app/git/app_runner.hpp"
#include "app/data/workspace_state.hpp"
#include "app/commands/pr/publish_command.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_binding.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/close.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/log.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/publication/inspect.hpp"
#include "app/pr/publication_review.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session_ownership.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"
#include "app/sync/runtime.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

namespace vpr = veltrix_lib::pr;
using ipc::dto::pr_publication::PrPublicationOperation;
using ipc::dto::pr_publication::PrPublicationReview;
using ipc::dto::pr_publication::PrPublicationStatus;
using Answer = std::expected<PrPublicationReview, PrPublicationFailure>;

constexpr const char* kLogModule = "veltrix_lib::commands::pr::lifecycle";

// Reuses the publication error mapping and keeps only its kind, so no provider text reaches the
// caller.
PrPublicationFailure category_of(vpr::client::GhError error) {
  return vpr::create::repository_error_to_publication_error(std::move(error)).kind();
}

// Whether the session captured at the start still holds; a poisoned runtime does not.
bool session_unchanged(lib::App& app, const vpr::SessionStamp& stamp) {
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) return false;
  auto held = runtime->lock();
  if (!held) return false;
  const vpr::PrRuntime& r = **held;
  // Epoch and generation must both match. This is stricter than the epoch test after the gate
  // wait, as it guards a stamp taken just before.
  return !r.closing && vpr::SessionStamp{r.session_epoch, r.status_generation} == stamp;
}

// The branch the open list caches for `number`: none when it is not listed.
std::expected<std::optional<std::string>, PrPublicationFailure> cached_branch(lib::App& app, std::uint32_t number) {
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) return std::unexpected(PrPublicationFailure::Storage);
  auto held = runtime->lock();
  if (!held) return std::unexpected(PrPublicationFailure::Storage);
  for (const auto& pr : (*held)->open_prs) {
    if (pr.number == number) return pr.branch;
  }
  // Not listed is a success without a branch, which callers must tell from the storage failure
  // above.
  return std::nullopt;
}

// Everything after the record; false at the first failure, whose text is dropped.
asio::awaitable<bool> close_recorded(lib::App& app, const repository_access::RepositoryLease& lease,
                                     const vpr::ProviderClient& provider, const CloseClientContext& context,
                                     const vpr::publication::PublicationRecord& written,
                                     const std::optional<std::string>& branch) {
  const auto& origin = context.origin;
  // Needs a record written with a pull number, as the close command's record is; the dereference
  // has no fallback.
  const std::uint32_t number = *written.intent.pr_number;
  auto closed = co_await vpr::close::close_pull(app, lease, provider, origin.owner, origin.repo, number);
  if (!closed) {
    (void)vpr::session::gh_err_to_string(app, context.stamp.session_epoch, context.stamp.status_generation,
                                         closed.error());
    co_return false;
  }
  // Without a cached branch the pull is still closed, but no branch is deleted, even though the
  // pull's head names one.
  if (branch && !branch->empty()) {
    auto deleted = co_await vpr::client::delete_branch(app, lease, provider, origin.owner, origin.repo, *branch);
    // The pull is already closed here, so a failed deletion is only logged and does not turn the
    // close into a failure.
    if (!deleted) {
      veltrix::platform::log_warn(kLogModule, "pr_close: failed to delete branch {}: {}", *branch,
                                  vpr::client::display_text(deleted.error()));
    }
  }
  // From here on a false no longer means that the pull is open: the remote close has succeeded and
  // only the local follow-up is incomplete. The caller therefore inspects the record and does not
  // report a plain failure.
  if (!vpr::close::forget_closed_pull(app, number)) co_return false;
  if (!vpr::log::log_and_emit(app, vpr::log::PrEvent{ipc::dto::pr_events::PrClosed{number}})) co_return false;
  if (context.poll_notify) context.poll_notify->notify();
  // Clearing comes last because a remaining record is what sends the next close to inspection. If
  // the clearing itself fails, the answer is false as well.
  co_return vpr::publication::clear_publication(written.state_file, written.intent).has_value();
}

}  // namespace

// Captures everything the close needs from the session under one lock, so that token, origin and
// stamp belong together. Being signed out, closing, or lacking a token or an origin is
// AccessRequired, whereas a token lookup that fails is Unavailable. The caller runs it twice,
// before and after the wait for the gate.
std::expected<CloseClientContext, PrPublicationFailure> close_client_auth(lib::App& app) {
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) return std::unexpected(PrPublicationFailure::Storage);
  auto held = runtime->lock();
  if (!held) return std::unexpected(PrPublicationFailure::Storage);
  const vpr::PrRuntime& r = **held;
  if (r.signed_out || r.closing) return std::unexpected(PrPublicationFailure::AccessRequired);
  auto token = vpr::session::current_token(app, r);
  if (!token) return std::unexpected(PrPublicationFailure::Unavailable);
  if (std::holds_alternative<vpr::session::NoSessionToken>(*token)) {
    return std::unexpected(PrPublicationFailure::AccessRequired);
  }
  if (!r.origin) return std::unexpected(PrPublicationFailure::AccessRequired);
  CloseClientContext context{.api_base = vpr::client::rest_base(r.api_base),
                             .token = std::nullopt,
                             .origin = *r.origin,
                             .stamp = {r.session_epoch, r.status_generation},
                             .write_gate = r.write_gate,
                             .poll_notify = r.poll_notify};
  // A token of any kind other than SecretText leaves the field empty, and the repository is then
  // resolved without one.
  if (auto* secret = std::get_if<veltrix::platform::SecretText>(&*token)) context.token = std::move(*secret);
  return context;
}

// The order of the steps matters: everything that can refuse the close comes before the record is
// written, and everything that changes the remote comes after it. A refusal before the record thus
// leaves nothing to recover.
asio::awaitable<Answer> close_pull_request(repository_access::AdmissionOutcome admission, lib::App& app,
                                           std::uint32_t pr_number) {
  if (!admission.result) co_return std::unexpected(admission_failure(admission.result.error()));
  // A local of this frame, since the awaited steps take the lease by reference and it must outlast
  // them all.
  const repository_access::RepositoryLease lease = std::move(*admission.result);
  if (pr_number == 0) co_return std::unexpected(PrPublicationFailure::Validation);
  // This first capture supplies the gate to wait on and the epoch to compare with afterwards; its
  // token and stamp are replaced once the gate is held.
  auto context = close_client_auth(app);
  if (!context) co_return std::unexpected(context.error());

  // Held to the end: the close runs after, never beside, another pull-request write.
  const vpr::WriteHold writing = co_await vpr::wait_for_writes(context->write_gate);
  // Checked only once the gate is held, because access and scope may have changed while the close
  // was queued.
  if (auto failure = vpr::publication_access_failure(app)) co_return std::unexpected(*failure);
  if (!vpr::verify_session_scope(app, context->origin, std::nullopt)) {
    co_return std::unexpected(PrPublicationFailure::RepositoryChanged);
  }
  // The poll cycle or probe the close queued behind moves the status generation without
  // changing the session, so the close takes the session as it is now that it runs alone;
  // another epoch (a folder switch, a sign-out) still refuses.
  auto current = close_client_auth(app);
  if (!current) co_return std::unexpected(current.error());
  // For example, a stamp of epoch 3 and generation 7 before the wait passes with 3 and 9 after it,
  // but 4 and 9 is refused.
  if (current->stamp.session_epoch != context->stamp.session_epoch) {
    co_return std::unexpected(PrPublicationFailure::RepositoryChanged);
  }
  context = std::move(current);
  if (!session_unchanged(app, context->stamp)) co_return std::unexpected(PrPublicationFailure::RepositoryChanged);
  // Read after the wait, so that the open list reflects any poll that ran while the close was
  // queued.
  auto branch = cached_branch(app, pr_number);
  if (!branch) co_return std::unexpected(branch.error());

  const ipc::dto::pr::RepoOriginDto origin = ipc::dto::pr::repo_origin_dto(context->origin);
  // A named input: g++ 12 destroys a braced temporary argument of a coroutine twice.
  vpr::repository::ResolutionInput input{.api_base = context->api_base,
                                         .token = std::move(context->token),
                                         .expected_origin = origin,
                                         .clone_dir = commands::mounted_workspace_root(app),
                                         .lease = lease,
                                         .git = veltrix_lib::git::app_git_runner(app),
                                         .network = lib::placed_test_network(app)};
  // The token has moved into the input, so context->token must not be read below; the later steps
  // use only its origin, stamp and poll_notify.
  auto provider = co_await vpr::repository::resolve_repository(app, std::move(input));
  if (!provider) co_return std::unexpected(category_of(std::move(provider.error())));

  auto state_file = vpr::bound_state_path(app);
  if (!state_file) co_return std::unexpected(state_file.error());
  auto pending = vpr::publication::read_publication_record(*state_file);
  if (!pending) co_return std::unexpected(PrPublicationFailure::Storage);
  // Any pending record takes precedence, whatever operation or pull number it holds: this request
  // closes nothing and answers with the state of the earlier publication. Writing a new record
  // here would lose track of that one.
  if (*pending) co_return co_await vpr::publication::inspect::inspect_publication(app, lease, *provider, origin);

  // Used for the two reads before the record, where a failure can be returned directly because
  // nothing has been changed yet.
  const auto remote = [&](const vpr::client::GhError& error) {
    (void)vpr::session::gh_err_to_string(app, context->stamp.session_epoch, context->stamp.status_generation, error);
    return std::unexpected(category_of(error));
  };
  auto access = co_await vpr::attribution_binding::verified_repository(app, lease, *provider, origin);
  if (!access) co_return remote(access.error());
  auto pull = co_await vpr::repository::get_pull(app, lease, *provider, origin.owner, origin.repo, pr_number);
  if (!pull) co_return remote(pull.error());
  const vpr::VerifiedAccount account{vpr::client::user_dto(access->user), access->repository_id};
  // The cached branch is compared because it is the name that gets deleted later. If the list says
  // notes-a and the pull's head is now notes-b, the close is refused; a pull that is not listed
  // skips this half of the test.
  if (!vpr::session::owns_pull(account, *pull) || (*branch && **branch != pull->head.ref)) {
    co_return std::unexpected(PrPublicationFailure::Validation);
  }

  // Written before the first remote change, so that a close cut short by an exit or an error still
  // leaves a trace to inspect.
  auto written = vpr::publication::write_publication_record(*state_file, PrPublicationOperation::Close,
                                                            pull->head.ref, std::nullopt, pr_number, {});
  if (!written) co_return std::unexpected(PrPublicationFailure::Storage);
  if (co_await close_recorded(app, lease, *provider, *context, *written, *branch)) {
    co_return vpr::publication::publication_web_link(written->intent, PrPublicationStatus::Applied, origin);
  }
  // A false does not tell how far the close got, so the answer is derived from the remote and the
  // record.
  co_return co_await vpr::publication::inspect::inspect_publication(app, lease, *provider, origin);
}

asio::awaitable<Answer> pr_close(repository_access::AdmissionOutcome admission, lib::App& app,
                                 std::uint32_t pr_number) {
  // Awaited into a local first: the write hold ends with the inner coroutine, so the poller is
  // woken when the gate is no longer held here. The wake follows refusals too.
  Answer answer = co_await close_pull_request(std::move(admission), app, pr_number);
  // A tick woken while the close held the write gate stood aside; the refresh that
  // settles what the close changed runs now, not a period later.
  vpr::session::wake_pr_poller(app);
  co_return answer;
}

}  // namespace veltrix_lib::commands::pr::lifecycle
