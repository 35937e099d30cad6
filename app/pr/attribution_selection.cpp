/*
 * Works in two phases. `check_remote` awaits the provider's answers without holding a mutex across
 * a wait; `commit` then runs without suspending, under both locks, and repeats the local checks
 * because the runtime may have changed meanwhile. `select_attribution` races the first phase
 * against a session change and a deadline, and goes on to the commit only when the checks left no
 * outcome. The session epoch taken at the start ties the phases together.
 */
#include "app/pr/attribution_selection.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>

#include "app/data/workspace_state.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/poll_race.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/pr/repository_recovery.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_ownership.hpp"
#include "app/pr/session_token.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::attribution_selection {
namespace {

constexpr std::string_view kSessionChanged = "The repository session changed";

// What the remote checks leave for the commit: none when they passed.
using Checked = std::optional<Outcome>;

// Goes from cheap to costly: the local session, the account and repository, the pull request, its
// file list, and last the file's content. The first failed step decides the outcome. `inputs` is
// taken by value because the coroutine outlives the caller's expression.
asio::awaitable<Checked> check_remote(lib::App& app, SelectionInputs inputs) {
  const auto remote = [&](const client::GhError& error) {
    return Checked{outcome_for_remote_error(app, inputs.session_epoch, inputs.status_generation, error)};
  };
  if (!verify_session_scope(app, inputs.origin, inputs.data_root)) co_return Checked{Outcome::SessionChanged};
  // Copied out before `resolution` is moved into the next call, as the later requests need the
  // lease too.
  const repository_access::RepositoryLease lease = inputs.resolution.lease;
  auto provider = co_await repository::resolve_repository(app, std::move(inputs.resolution));
  if (!provider) co_return remote(provider.error());
  const std::optional<std::filesystem::path> root = commands::mounted_workspace_root(app);
  if (!root) co_return Checked{Outcome::AccessFailed};
  const ipc::dto::pr::RepoOriginDto origin = ipc::dto::pr::repo_origin_dto(inputs.origin);
  auto access = co_await repository::verify_repository_access(app, lease, *provider, origin);
  if (!access) co_return remote(access.error());
  const VerifiedAccount account{client::user_dto(access->user), access->repository_id};
  auto identity = attribution_scope::build_attribution_identity(*root, inputs.origin, account);
  if (!identity) co_return Checked{Outcome::AccessFailed};
  {
    // The block releases the runtime mutex before the next request is awaited.
    auto runtime = app.state<ManagedPrRuntime>();
    if (!runtime) co_return Checked{Outcome::AccessFailed};
    auto held = runtime->lock();
    if (!held) co_return Checked{Outcome::AccessFailed};
    if ((*held)->session_identity != *identity) co_return Checked{Outcome::SessionChanged};
  }

  const std::uint32_t number = inputs.selection.pr_number;
  auto pull = co_await repository::get_pull(app, lease, *provider, origin.owner, origin.repo, number);
  if (!pull) co_return remote(pull.error());
  if (!session::owns_pull(account, *pull)) co_return Checked{Outcome::Changed};
  // The head branch is compared as well as the state, because the candidate's hash was taken from
  // the file on that branch.
  if (pull->state != "open" || pull->merged_at || pull->head.ref != inputs.candidate.pull.branch) {
    co_return Checked{Outcome::Changed};
  }
  auto files = co_await repository::list_pull_files(app, lease, *provider, origin.owner, origin.repo, number);
  if (!files) co_return remote(files.error());
  auto file = std::ranges::find(*files, inputs.selection.relative_path, &client::GhPullFile::filename);
  if (file == files->end()) co_return Checked{Outcome::Changed};
  // Passes on the chosen file alone, so the other files of a large pull request are not verified.
  std::vector<client::GhPullFile> listed{*file};
  auto hashes = co_await repository_recovery::verify_file_content(app, lease, *provider, std::move(listed),
                                                                  origin.owner, origin.repo, pull->head.ref);
  if (!hashes) co_return remote(hashes.error());
  // Both sides are compared as optionals, so a candidate without a hash matches only an answer
  // without one. If the candidate was built from hash "ab12" and the branch now gives "cd34", the
  // user picked from outdated data and gets `Changed`.
  if (hashes->empty() || std::optional<std::string>(hashes->front().hash) != inputs.candidate.last_pushed_sha) {
    co_return Checked{Outcome::Changed};
  }
  co_return Checked{};
}

// What the commit needs from the inputs, copied beforehand because `check_remote` takes the inputs
// over by move.
struct CommitInputs {
  ipc::dto::pr_attribution::PrAttributionSelectionDto selection;
  std::optional<std::string> last_pushed_sha;
  std::uint64_t session_epoch = 0;
};

// Under the session-transition lock and then the runtime mutex, both held over the save.
Outcome commit(lib::App& app, const CommitInputs& inputs) {
  auto handle = session_lock(app);
  if (!handle) return outcome_on_poisoned_lock();
  // Code that needs both locks must take this one before the runtime mutex; the opposite order
  // could deadlock with this function.
  auto transition = (*handle)->lock();
  if (!transition) return outcome_on_poisoned_lock();
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return outcome_on_poisoned_lock();
  auto held = runtime->lock();
  if (!held) return outcome_on_poisoned_lock();
  PrRuntime& r = **held;
  // The epoch was captured before the remote checks, so a session replaced while they ran is
  // caught here, under the locks.
  if (r.signed_out || r.closing || r.session_epoch != inputs.session_epoch) return Outcome::SessionChanged;
  if (!repository_access::is_repository_available(app)) return Outcome::SessionChanged;
  const std::string& path = inputs.selection.relative_path;
  if (auto found = r.files.find(path); found != r.files.end() && found->second.pending_pr) return Outcome::Changed;
  auto choice = r.attribution_choices.find(path);
  // If a refresh rebuilt the choice after the user saw it, say with a third candidate, its
  // revision differs and the pick is refused instead of being applied to a list the user never
  // saw.
  if (choice == r.attribution_choices.end() || choice->second.revision != inputs.selection.revision) {
    return Outcome::Changed;
  }
  // The entry goes into a copy, so a failed save returns with nothing to roll back and the choice
  // still open.
  pr_state::FilePrStates files = r.files;
  files.insert_or_assign(path, pr_state::FilePrState{inputs.selection.pr_number, inputs.last_pushed_sha, false});
  if (!pr_state::save_pr_state(r.state_path, pr_state::PrState{files})) return Outcome::StorageFailed;
  r.files = std::move(files);
  // The iterator is still valid because the map has not been touched since the lookup and the
  // mutex is held. `path` refers to the inputs, not to the erased entry.
  r.attribution_choices.erase(choice);
  r.poll_notify->notify();
  return Outcome::Applied;
}

}  // namespace

Outcome outcome_for_remote_error(lib::App& app, std::uint64_t epoch, std::uint64_t generation,
                                 const client::GhError& error) {
  if (std::holds_alternative<client::GhError::RepositoryChanged>(error.value)) return Outcome::SessionChanged;
  // Passes the epoch and generation the request was made under, not the runtime's current ones.
  // The outcome remains `AccessFailed` either way.
  if (std::holds_alternative<client::GhError::Auth>(error.value) && repository_access::is_repository_available(app)) {
    session::invalidate_auth(app, epoch, generation, std::string(kServerRejectedSignIn));
  }
  return Outcome::AccessFailed;
}

// `changes` is held by reference across the suspensions and by `give_up`, so the caller must keep
// the subscription alive until the coroutine has finished.
asio::awaitable<std::expected<Outcome, std::string>> select_attribution(
    lib::App& app, SelectionInputs inputs, const lib::WatchSubscription<std::uint64_t>& changes,
    std::chrono::steady_clock::time_point deadline) {
  if (auto current = ensure_session_current(app, inputs.session_epoch); !current) {
    co_return std::unexpected(std::move(current.error()));
  }
  // A session change wins a tie with the checks; the save runs only after them.
  std::function<bool()> give_up = [&changes, deadline] {
    return changes.has_changed() || std::chrono::steady_clock::now() >= deadline;
  };
  const CommitInputs committing{inputs.selection, inputs.candidate.last_pushed_sha, inputs.session_epoch};
  const std::uint64_t epoch = inputs.session_epoch;
  asio::awaitable<Checked> work = check_remote(app, std::move(inputs));
  auto checked = co_await polling::await_unless<Checked>(app, std::move(work), std::move(give_up));
  // Tested before the result, so even checks that passed do not reach the commit once the session
  // has changed.
  if (changes.has_changed()) co_return std::unexpected(std::string(kSessionChanged));
  if (!checked) co_return Outcome::AccessFailed;  // the limit passed, or the checks threw
  // Two optional layers: an empty outer one ended above, an empty inner one means the checks
  // passed, and a filled inner one is the outcome to report without saving.
  Outcome outcome = *checked ? **checked : commit(app, committing);
  // Runs after the save and does not undo it: if the session ends in between, the entry stays in
  // the file and the caller receives the failure text instead of `Applied`.
  if (auto current = ensure_session_current(app, epoch); !current) {
    co_return std::unexpected(std::move(current.error()));
  }
  co_return outcome;
}

}  // namespace veltrix_lib::pr::attribution_selection
