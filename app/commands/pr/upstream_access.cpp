/*
 * Reads one file for the session that is current when the call starts. `capture` copies what the
 * read needs under one hold of the runtime lock, `fetch` does the git and network work without
 * that lock, and `read_upstream_or_cancel` races it against session changes.
 * `authorised_upstream_read` joins them and compares the session with the captured stamp before
 * and after the read. Only a rejected credential goes further, to the step that invalidates the
 * authentication.
 */
#include "app/commands/pr/upstream_access.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/origin.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/poll_race.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_recovery.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_failures.hpp"
#include "app/pr/session_token.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::commands::pr::upstream_access {
namespace {

namespace vpr = veltrix_lib::pr;
using Failure = UpstreamLoadFailure;

constexpr std::string_view kSignInRejected = "Repository sign-in rejected";

UpstreamRead fail(auto kind) { return std::unexpected(Failure{kind}); }

bool is_not_found(const vpr::client::GhError& error) {
  return std::holds_alternative<vpr::client::GhError::NotFound>(error.value);
}

// The read itself; it owns its inputs, since a cancelled read finishes on its own.
asio::awaitable<UpstreamRead> fetch(lib::App& app, ReadState state, std::shared_ptr<std::atomic<bool>> cancel) {
  // Copied first, because `state.input` is moved into the resolution below while the later calls
  // still need the lease.
  const repository_access::RepositoryLease lease = state.input.lease;
  if (state.input.clone_dir) {
    // The resolution asks git for the origin too, and would read its silence as a network fault.
    auto job = [git = state.input.git, clone = *state.input.clone_dir] { return veltrix_lib::git::origin_answers(git, clone); };
    auto answered = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
    // Two different failures: the job could not be run at all (Unavailable), or it ran and git
    // gave no origin (Git).
    if (!answered) co_return fail(Failure::Unavailable{});
    if (!*answered) co_return fail(Failure::Git{});
  }
  auto provider = co_await vpr::repository::resolve_repository(app, std::move(state.input));
  if (!provider) co_return std::unexpected(vpr::session::upstream_load_failure(provider.error()));
  // Only a GitHub client is given the flag; with another provider, a read that was given up is not
  // told to stop through it.
  if (auto* github = std::get_if<vpr::client::GithubClient>(&*provider)) github->cancel = cancel;
  auto file = co_await vpr::repository::get_contents_at_ref(app, lease, *provider, state.origin.owner,
                                                            state.origin.repo, state.path, state.ref);
  if (!file) {
    // A "not found" alone proves little, since GitHub also answers 404 for a private repository
    // the token cannot see. Without the second request, lost access would look like a file missing
    // at the ref.
    if (!is_not_found(file.error())) co_return std::unexpected(vpr::session::upstream_load_failure(file.error()));
    // Absent at the ref only when the same credential still reaches the repository.
    auto access = co_await vpr::repository::verify_repository_access(app, lease, *provider, state.origin);
    if (!access) co_return std::unexpected(vpr::session::upstream_load_failure(access.error()));
    co_return std::string();
  }
  // Content in another encoding is refused rather than passed on as the file's bytes. An empty
  // result must stay reserved for a file that is missing or really empty, two cases the caller
  // cannot tell apart.
  if (file->encoding != "base64") co_return fail(Failure::InvalidResponse{});
  auto bytes = vpr::repository_recovery::decode_contents(file->content);
  if (!bytes) co_return fail(Failure::InvalidResponse{});
  co_return std::move(*bytes);
}

// `state` is moved into the read, while `changes` stays in the caller's frame, as the race only
// refers to it, and `stamp` is compared once the read is over.
struct Captured {
  ReadState state;
  lib::WatchSubscription<std::uint64_t> changes;
  vpr::SessionStamp stamp;
};

// Steps under one hold of the runtime lock; nothing here waits.
std::expected<Captured, Failure> capture(lib::App& app, repository_access::RepositoryLease lease, std::string path,
                                         std::string ref) {
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) return std::unexpected(Failure{Failure::Unavailable{}});
  auto held = runtime->lock();
  if (!held) return std::unexpected(Failure{Failure::Unavailable{}});
  vpr::PrRuntime& r = **held;
  if (r.signed_out || r.closing) return std::unexpected(Failure{Failure::SignedOut{}});
  auto token = vpr::session::current_token(app, r);
  // Storage means the lookup of the token failed; MissingCredential below means it worked and
  // found none. Both come before the origin test, so a session with neither token nor origin
  // answers MissingCredential.
  if (!token) return std::unexpected(Failure{Failure::Storage{}});
  if (std::holds_alternative<vpr::session::NoSessionToken>(*token)) {
    return std::unexpected(Failure{Failure::MissingCredential{}});
  }
  if (!r.origin) return std::unexpected(Failure{Failure::RepositoryChanged{}});
  std::optional<veltrix::platform::SecretText> secret;
  // An alternative that carries no text leaves `secret` empty, and the resolution then gets no
  // token.
  if (auto* text = std::get_if<veltrix::platform::SecretText>(&*token)) secret = std::move(*text);
  // Subscribing in the same lock hold that read the token and the origin means a change after this
  // block cannot slip by unnoticed.
  vpr::SessionWatchStart watch = vpr::watch_session_changes(r);
  const ipc::dto::pr::RepoOriginDto origin = ipc::dto::pr::repo_origin_dto(*r.origin);
  return Captured{
      ReadState{std::move(path), std::move(ref), origin,
                vpr::repository::ResolutionInput{.api_base = vpr::client::rest_base(r.api_base),
                                                 .token = std::move(secret),
                                                 .expected_origin = origin,
                                                 .clone_dir = std::nullopt,
                                                 .lease = std::move(lease),
                                                 .git = veltrix_lib::git::app_git_runner(app),
                                                 .network = lib::placed_test_network(app)}},
      std::move(watch.changes), vpr::SessionStamp{watch.session_epoch, r.status_generation}};
}

}  // namespace

asio::awaitable<std::variant<Cancelled, UpstreamRead>> read_upstream_or_cancel(
    lib::App& app, ReadState state, const lib::WatchSubscription<std::uint64_t>& changes) {
  using Raced = std::variant<Cancelled, UpstreamRead>;
  // Shared, because a read that lost the race runs on and may look at the flag after this frame is
  // gone.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  state.input.clone_dir = commands::mounted_workspace_root(app);
  // Named first: g++ 12 destroys temporaries made inside co_await twice.
  std::function<bool()> give_up = [&changes] { return changes.has_changed(); };
  // The clone directory is filled in above since `state` is given away here.
  asio::awaitable<UpstreamRead> work = fetch(app, std::move(state), cancel);
  auto raced = co_await vpr::polling::await_unless<UpstreamRead>(app, std::move(work), std::move(give_up));
  // A dropped request ends at the client's next look at the flag.
  cancel->store(true);
  if (changes.has_changed()) co_return Raced{Cancelled{}};
  if (!raced) co_return Raced{fail(Failure::Unavailable{})};  // the read threw
  co_return Raced{std::move(*raced)};
}

asio::awaitable<UpstreamRead> authorised_upstream_read(lib::App& app, repository_access::RepositoryLease lease,
                                                       std::string path, std::string ref) {
  auto captured = capture(app, std::move(lease), std::move(path), std::move(ref));
  if (!captured) co_return std::unexpected(std::move(captured.error()));
  const vpr::SessionStamp stamp = captured->stamp;
  const auto changed = [] { return fail(Failure::RepositoryChanged{}); };
  // The lock was released after the capture, so the session is checked once more before any
  // request goes out.
  if (!vpr::ensure_session_current(app, stamp.session_epoch)) co_return changed();
  auto raced = co_await read_upstream_or_cancel(app, std::move(captured->state), captured->changes);
  if (std::holds_alternative<Cancelled>(raced)) co_return changed();
  if (!vpr::ensure_session_current(app, stamp.session_epoch)) co_return changed();
  UpstreamRead read = std::move(std::get<UpstreamRead>(raced));
  // Success and all failures other than Rejected end here and leave the session's status alone.
  if (read || !std::holds_alternative<Failure::Rejected>(read.error().value)) co_return read;

  // Only the session that made the read loses its authentication.
  if (!vpr::ensure_session_current(app, stamp.session_epoch)) co_return changed();
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) co_return fail(Failure::Unavailable{});
  {
    auto held = runtime->lock();
    if (!held) co_return fail(Failure::Unavailable{});
    const vpr::PrRuntime& r = **held;
    // The status generation counts here as well as the epoch. If the read began at generation 9
    // and a probe has since raised it to 10, the rejection is stale and must not overwrite the
    // newer status.
    if (vpr::SessionStamp{r.session_epoch, r.status_generation} != stamp || r.closing) co_return changed();
  }
  // The block above has ended, so the runtime lock is no longer held during this call. The
  // captured epoch and generation are passed along, as the session can move on in between.
  vpr::session::invalidate_auth(app, stamp.session_epoch, stamp.status_generation, std::string(kSignInRejected));
  co_return read;
}

}  // namespace veltrix_lib::commands::pr::upstream_access
