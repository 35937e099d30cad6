/*
 * Takes a candidate token through three stages: a snapshot of the session under the runtime lock,
 * checks against GitHub with no lock held, and a commit under the session lock and then the
 * runtime lock. The session epoch from the snapshot ties the stages together. It is compared again
 * after each wait and once more inside the commit, so an answer obtained for one session is not
 * committed to another. The small predicates above the command decide whether the text can be a
 * token and whether the probed account may publish with it.
 */
#include "app/commands/pr/setup_pat.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_binding.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/log.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_failures.hpp"
#include "app/pr/session_probe.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::commands::pr::setup_pat {
namespace {

namespace vpr = veltrix_lib::pr;
namespace probe = veltrix_lib::pr::session_probe;
using ipc::dto::pr::GhUserDto;
using repository_access::AdmissionFailure;
using vpr::client::GhError;
using Result = std::expected<GhUserDto, GithubSignInFailure>;
constexpr const char* kLogModule = "veltrix_lib::commands::pr::setup_pat";

std::unexpected<GithubSignInFailure> refuse(GithubSignInFailure failure) { return std::unexpected(failure); }

GithubSignInFailure admission_failure(AdmissionFailure reason) {
  switch (reason) {
    case AdmissionFailure::Busy: return GithubSignInFailure::Busy;
    case AdmissionFailure::Stale: return GithubSignInFailure::RepositoryChanged;
    case AdmissionFailure::Recovery: return GithubSignInFailure::Unavailable;
  }
  // Reaching this is undefined behaviour, so an AdmissionFailure value added later needs its own
  // case above.
  std::unreachable();
}

// Space (0x20) and the no-break space (0xA0) lie just outside these two ranges; the white-space
// test in the caller catches them.
bool is_control(char32_t scalar) { return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F); }

}  // namespace

bool is_unusable_token(std::string_view pat) {
  if (pat.empty()) return true;
  for (std::size_t pos = 0; pos < pat.size();) {
    // `next_scalar` moves `pos` on, which is why the loop has no increment. Bytes that do not
    // decode to a scalar make the token unusable as well.
    std::optional<char32_t> scalar = veltrix::platform::next_scalar(pat, pos);
    if (!scalar) return true;
    if (veltrix::platform::is_white_space(*scalar) || is_control(*scalar)) return true;
  }
  return false;
}

bool scopes_allow(const std::vector<std::string>& scopes, bool repository_is_private) {
  for (const std::string& scope : scopes) {
    if (scope == "repo") return true;
  }
  // "repo" was searched for first because it is enough for both kinds of repository. With {"gist",
  // "public_repo"} a private repository is refused here and a public one is accepted below. A
  // narrower scope such as "repo:status" matches neither comparison.
  if (repository_is_private) return false;
  for (const std::string& scope : scopes) {
    if (scope == "public_repo") return true;
  }
  return false;
}

bool token_allows(const std::optional<std::vector<std::string>>& scopes, const vpr::client::GhRepo& repository) {
  // A list that is present but empty still counts as a classic token and is refused; only an
  // absent list falls through to the permissions. If the repository carries no permissions, the
  // answer is no.
  if (scopes) return scopes_allow(*scopes, repository.is_private);
  return repository.permissions && repository.permissions->push;
}

asio::awaitable<Result> setup_pat(repository_access::AdmissionOutcome admission, lib::App& app, std::string pat) {
  veltrix::platform::SecretText token(pat);
  // Wiped before the first early return, so a refused sign-in does not leave the plain argument
  // behind either. From here on the token is read through `token`.
  veltrix::platform::wipe_allocation(pat);
  if (!admission.result) co_return refuse(admission_failure(admission.result.error()));
  if (is_unusable_token(token.view())) co_return refuse(GithubSignInFailure::InvalidInput);

  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  veltrix_lib::git::RepoOrigin origin;
  std::optional<vpr::SessionWatchStart> watch;
  vpr::WriteGateHandle gate;
  std::string api_base;
  {
    auto held = runtime->lock();
    if (!held) co_return refuse(GithubSignInFailure::Unavailable);
    vpr::PrRuntime& r = **held;
    if (r.closing) co_return refuse(GithubSignInFailure::Busy);
    if (!r.origin || r.origin->azure_url) co_return refuse(GithubSignInFailure::RepositoryChanged);
    origin = *r.origin;
    // Taken in the same lock hold as the origin, so a session change right after this block is
    // seen by the watch or by the epoch comparison.
    watch = vpr::watch_session_changes(r);
    gate = r.write_gate;
    api_base = r.api_base;
  }
  const std::uint64_t epoch = watch->session_epoch;
  // Has to be asked again after each co_await, as other work can change the session while this
  // coroutine is suspended.
  auto current = [&app, epoch] { return vpr::ensure_session_current(app, epoch).has_value(); };

  auto rest = vpr::client::GithubClient::create(vpr::client::rest_base(api_base), token.view(),
                                                lib::placed_test_network(app));
  if (!rest) co_return refuse(vpr::session::sign_in_failure(rest.error()));
  if (!current()) co_return refuse(GithubSignInFailure::RepositoryChanged);
  auto reads = co_await probe::repository_probe_or_cancel(app, std::move(*rest), origin.owner, origin.repo,
                                                          watch->changes);
  // Both tests are needed: the reads can finish normally while the session changes at the same
  // moment.
  if (std::holds_alternative<probe::Cancelled>(reads) || !current()) {
    co_return refuse(GithubSignInFailure::RepositoryChanged);
  }
  auto& probed = std::get<1>(reads);
  if (!probed) co_return refuse(vpr::session::sign_in_failure(probed.error()));
  if (!token_allows(probed->account.scopes, probed->repository)) {
    co_return refuse(GithubSignInFailure::MissingScope);
  }
  auto root = commands::mounted_workspace_root(app);
  if (!root) co_return refuse(GithubSignInFailure::RepositoryChanged);
  // Held until the command ends: no write or background read runs during the commit.
  vpr::WriteHold writes = co_await vpr::wait_for_writes(gate);
  if (!current()) co_return refuse(GithubSignInFailure::RepositoryChanged);
  // Runs with the writes already held, and waits itself, hence another look at the session
  // afterwards.
  auto verified = co_await vpr::attribution_binding::verify_data_repository(app, *admission.result, *root,
                                                                            ipc::dto::pr::repo_origin_dto(origin));
  if (!verified || !current()) co_return refuse(GithubSignInFailure::RepositoryChanged);

  const GhUserDto user = vpr::client::user_dto(probed->account.user);
  const vpr::VerifiedAccount account{user, probed->repository.id.text};
  // The session lock comes before the runtime lock and outlives it: the runtime is released at the
  // end of the block below, while the session stays locked for the events.
  auto lock = vpr::session_lock(app);
  if (!lock) co_return refuse(GithubSignInFailure::Unavailable);
  auto transition = (*lock)->lock();
  if (!transition) co_return refuse(GithubSignInFailure::Unavailable);
  bool complete = false;
  {
    auto held = runtime->lock();
    if (!held) co_return refuse(GithubSignInFailure::Unavailable);
    vpr::PrRuntime& r = **held;
    // The epoch is compared under the very lock hold that commits, which leaves no gap between the
    // check and the change.
    if (r.closing || r.session_epoch != epoch) co_return refuse(GithubSignInFailure::RepositoryChanged);
    if (!repository_access::is_repository_available(app)) co_return refuse(GithubSignInFailure::RepositoryChanged);
    // Nothing has been stored or bound yet when this step fails, so the answer is Storage and not
    // SessionIncomplete.
    if (auto closed = vpr::session::persist_closed_intent(r); !closed) {
      veltrix::platform::log_warn(kLogModule, "setup_pat: {}", closed.error());
      co_return refuse(GithubSignInFailure::Storage);
    }
    // From here the session is durably closed; only the resume below opens it again.
    std::expected<void, std::string> committed = veltrix_lib::git::credentials::save_repository_credential(
        *veltrix_lib::git::credentials::credential_store(app), origin, token.view());
    // Each step runs only if the one before it succeeded. If saving the credential fails, for
    // example, neither the binding nor the resume is tried, and `committed` keeps the first error
    // for the log.
    if (committed) committed = vpr::attribution_scope::bind_attribution_scope(r, origin, *root, account);
    if (committed) committed = vpr::session::resume_session(r);
    complete = committed.has_value();
    if (!complete) {
      veltrix::platform::log_warn(kLogModule, "setup_pat: the sign-in stopped after the sign-out: {}",
                                  committed.error());
      vpr::session::clear_session(r);
      // The origin is set again after the clearing, because a later sign-in is refused with
      // RepositoryChanged when the runtime has none.
      r.origin = origin;
    }
  }
  // Sent with the session lock still held, once the state they announce is committed.
  namespace events = ipc::dto::pr_events;
  if (!complete) {
    (void)vpr::log::log_and_emit(app, vpr::log::PrEvent{events::SetupInterrupted{}});
    co_return refuse(GithubSignInFailure::SessionIncomplete);
  }
  (void)vpr::log::log_and_emit(app, vpr::log::PrEvent{events::SetupComplete{user}});
  vpr::session::wake_pr_poller(app);
  co_return user;
}

}  // namespace veltrix_lib::commands::pr::setup_pat
