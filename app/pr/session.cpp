/*
 * Moves a PrRuntime between its session states: bound to a clone, signed in, closed, resumed, or
 * reset for another data folder. The session epoch separates one session from the next, and the
 * status generation separates one status from the next, so that late probe results can be
 * recognised and dropped. bind_session_clone sets the session path that signing in, closing and
 * resuming save to. Those three save first and change the sign-in flags only once the save has
 * succeeded.
 */
#include "app/pr/session.hpp"

#include <utility>

#include "app/lib/call_record.hpp"
#include "app/pr/session_record.hpp"
#include "core/content_hash.hpp"
#include "core/lower_case.hpp"
#include "core/uuid.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::session {
namespace {

// A bare file name has an empty parent path; "." then stands for the working directory.
std::filesystem::path profile_folder(const PrRuntime& runtime) {
  return runtime.scope_state_path.has_parent_path() ? runtime.scope_state_path.parent_path()
                                                    : std::filesystem::path(".");
}

}  // namespace

void reset_for_data_folder_switch(lib::App& app, PrRuntime& runtime) {
  advance_session_epoch(runtime);
  clear_session(runtime);
  // clear_session leaves the identity, the loaded flag and the sign-in flags alone, so they are
  // set here.
  runtime.session_identity.reset();
  runtime.session_loaded = false;
  runtime.signed_out = true;
  // While this flag is set, session_snapshot reports no status instead of SignedOut.
  runtime.git_token_unaccepted = false;
  // The previous clone's entries would otherwise mark the new clone's files.
  runtime.files.clear();
  (void)lib::record_call(app, "reset_for_data_folder_switch");
}

// An event counts only in a matching state: SetupComplete is ignored while signed out or closing,
// and SetupCleared is ignored unless signed out. An ignored event leaves both the status and its
// generation untouched.
void apply_session_event(PrRuntime& runtime, const ipc::dto::pr_events::PrEvent& event) {
  namespace events = ipc::dto::pr_events;
  using ipc::dto::pr::PatProbeDto;
  const bool open = !runtime.signed_out && !runtime.closing;
  std::optional<PatProbeDto> status;
  if (const auto* complete = std::get_if<events::SetupComplete>(&event.value)) {
    if (open) status = PatProbeDto{PatProbeDto::Confirmed{complete->user}};
  } else if (std::holds_alternative<events::SetupCleared>(event.value)) {
    if (runtime.signed_out) status = PatProbeDto{PatProbeDto::SignedOut{}};
  } else if (std::holds_alternative<events::SetupInterrupted>(event.value)) {
    if (runtime.signed_out) status = PatProbeDto{PatProbeDto::ConnectionIncomplete{}};
  } else if (std::holds_alternative<events::AuthInvalidated>(event.value)) {
    if (open) status = PatProbeDto{PatProbeDto::Invalid{}};
  }
  if (!status) return;
  // Raising the generation outdates a probe still running. If it began at generation 4 and this
  // makes it 5, publish_probe_outcome drops its result.
  ++runtime.status_generation;
  runtime.status_stored_generation = runtime.status_generation;
  runtime.session_status = std::move(status);
}

void publish_probe_outcome(PrRuntime& runtime, std::uint64_t epoch, std::uint64_t generation,
                           std::optional<ipc::dto::pr::PatProbeDto> outcome) {
  using ipc::dto::pr::PatProbeDto;
  // The epoch and generation passed in must be those from the start of the probe; reading them
  // afterwards would make this test pass for a stale result.
  if (epoch != runtime.session_epoch || generation != runtime.status_generation || runtime.closing) return;
  if (!outcome) outcome = PatProbeDto{PatProbeDto::Unreachable{ipc::dto::github_auth::GithubSignInFailure::Unavailable}};
  // The probe ran after the 401 that blocked the session: the token is good again.
  if (std::holds_alternative<PatProbeDto::Confirmed>(outcome->value)) runtime.auth_blocked = false;
  // The step forward also settles two probes begun at the same generation. With both at 7, the
  // first stores 8 and the second no longer matches, so the first to finish wins.
  runtime.status_generation = generation + 1;
  runtime.status_stored_generation = generation + 1;
  runtime.session_status = std::move(outcome);
}

std::optional<ipc::dto::pr::PatProbeDto> session_snapshot(const PrRuntime& runtime) {
  using ipc::dto::pr::PatProbeDto;
  if (runtime.closing) return std::nullopt;
  std::optional<PatProbeDto> fresh;
  // A status counts as fresh only while no later change has raised the generation past the one it
  // was stored with.
  if (runtime.session_status && runtime.status_stored_generation == runtime.status_generation) {
    fresh = runtime.session_status;
  }
  const bool confirmed = fresh && std::holds_alternative<PatProbeDto::Confirmed>(fresh->value);
  // A blocked session shows only a fresh status that is not a confirmation.
  const auto blocked = [&](std::optional<PatProbeDto> otherwise) {
    // For example, a signed-out session with a fresh ConnectionIncomplete shows that, while one
    // with a fresh Confirmed shows SignedOut.
    return fresh && !confirmed ? fresh : otherwise;
  };
  // This test comes before signed_out because bind_session_clone sets both flags together; in the
  // other order SignedOut would hide this case.
  if (runtime.git_token_unaccepted) return blocked(std::nullopt);
  if (runtime.signed_out) return blocked(PatProbeDto{PatProbeDto::SignedOut{}});
  if (runtime.auth_blocked) return blocked(PatProbeDto{PatProbeDto::Invalid{}});
  return fresh;
}

void advance_session_epoch(PrRuntime& runtime) {
  // The number is raised before it is published, so watchers receive the new epoch.
  ++runtime.session_epoch;
  runtime.session_watch.publish(runtime.session_epoch);
}

// Drops what belongs to the account and its session. The epoch, signed_out, session_identity,
// cached token and file entries stay as they are, for the caller to handle. The origin is dropped
// too, so a caller that stays on the same repository must copy it first and put it back.
void clear_session(PrRuntime& runtime) {
  // Moving the attempt out first means the runtime no longer holds it while cancel runs, and the
  // local pointer keeps it alive until then.
  if (std::shared_ptr<SignInAttempt> sign_in = std::move(runtime.active_sign_in)) sign_in->cancel();
  runtime.active_sign_in = nullptr;
  runtime.bound_account.reset();
  runtime.session_status.reset();
  runtime.branch_prefix.reset();
  runtime.origin.reset();
  // Raised rather than set back to zero, since a reused number could match a probe that is still
  // running.
  ++runtime.status_generation;
  runtime.open_prs.clear();
  runtime.attribution_choices.clear();
  runtime.attribution_reconciled = false;
  runtime.files_in_others_prs.clear();
  runtime.last_classified.clear();
  runtime.consecutive_failures = 0;
  runtime.reported_failure_kinds.clear();
  runtime.auth_blocked = false;
  runtime.git_transport_warned = false;
  runtime.auth_suspect.reset();
}

namespace {

// The stored id is canonical; Azure DevOps may serve the same id in braces or capitals.
bool same_account(std::string_view stored, std::string_view served) {
  const std::optional<std::string> uuid = veltrix::read_uuid(served);
  // A served id that reads as a UUID matches only a stored id that reads as the same UUID. Other
  // ids are compared as text, so "Ab1" matches "ab1".
  return uuid ? *uuid == veltrix::read_uuid(stored) : veltrix::equals_ignoring_ascii_case(stored, served);
}

}  // namespace

// With a session identity in place, a user with another account id, or with none, is refused: the
// session is cleared and no account is bound. Nothing is returned, so a refusal shows only in the
// empty bound_account. Without an identity the user is bound unchecked.
void bind_verified_account(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user) {
  if (runtime.session_identity &&
      (!user.account_id || !same_account(runtime.session_identity->account, *user.account_id))) {
    std::optional<git::RepoOrigin> origin = runtime.origin;
    clear_session(runtime);
    runtime.origin = std::move(origin);
    return;
  }
  runtime.branch_prefix = "veltrix/" + user.login + "/";
  runtime.bound_account = BoundAccount{user, runtime.clock()};
  runtime.auth_blocked = false;
  runtime.auth_suspect.reset();
}

// Stores the confirmation without looking at signed_out or closing; session_snapshot withholds it
// in those states.
void identity_snapshot(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user) {
  ++runtime.status_generation;
  runtime.status_stored_generation = runtime.status_generation;
  runtime.session_status = ipc::dto::pr::PatProbeDto{ipc::dto::pr::PatProbeDto::Confirmed{user}};
}

PrStatePaths pr_state_paths(const PrRuntime& runtime, const git::RepoOrigin& origin,
                            const std::filesystem::path& clone_folder) {
  if (!origin.azure_url) return {runtime.scope_state_path, runtime.scope_ledger_path};
  // The hash covers both the URL and the folder, so two clones of one repository get separate
  // files. The newline keeps the parts apart: without it, "a" with "bc" and "ab" with "c" would
  // hash alike.
  const std::string hash =
      veltrix::file_hash_for_sync(*origin.azure_url + "\n" + veltrix::platform::decode_lossy(clone_folder.native()));
  const std::filesystem::path folder = profile_folder(runtime);
  return {folder / ("pr-state-azure-" + hash + ".json"), folder / ("rename-ledger-azure-" + hash + ".json")};
}

// Works in two stages. Everything that can fail runs first and keeps its results in locals; only
// then is the runtime changed. An error therefore leaves the runtime as it was, though disk work
// done by ensure_clone_scoped_files is not undone here.
std::expected<void, std::string> bind_session_clone(PrRuntime& runtime, const git::RepoOrigin& origin,
                                                    const std::filesystem::path& clone_folder,
                                                    const CloneScopeReader& read_scope) {
  const PrStatePaths paths = pr_state_paths(runtime, origin, clone_folder);
  auto scope = read_scope(clone_folder);
  if (!scope) return std::unexpected(std::string(clone_scope::kCouldNotVerifyClone));
  const std::filesystem::path folder = profile_folder(runtime);
  const std::filesystem::path clone_ledger =
      clone_scope::clone_scope_path(*scope, folder, clone_scope::CloneScopeKind::RenameLedgerFile);
  const std::filesystem::path clone_session =
      clone_scope::clone_scope_path(*scope, folder, clone_scope::CloneScopeKind::RepositorySessionFile);

  // An unreadable clone here only means that the attribution no longer holds.
  bool attribution_holds = false;
  if (runtime.origin == origin && runtime.session_identity) {
    auto again = read_scope(clone_folder);
    attribution_holds = again && again->clone == runtime.session_identity->clone;
  }
  // A known identity that no longer holds counts as a change. Otherwise the clone identities
  // decide, and a first binding, with none recorded yet, is not a change.
  const bool clone_changed = runtime.session_identity && !attribution_holds
                                 ? true
                                 : runtime.clone_identity && *runtime.clone_identity != *scope;

  // Without the attribution the origin's own file is only checked: the installed state
  // is empty until an account is bound.
  auto state = pr_state::load_pr_state(attribution_holds ? runtime.state_path : paths.state);
  if (!state) return std::unexpected(std::move(state.error()));
  if (!attribution_holds) *state = pr_state::PrState{};
  // Loaded only to stop on an error; the ledger that gets installed is read from the clone's own
  // file below.
  if (auto ledger = rename_ledger::load_rename_ledger(paths.ledger); !ledger) {
    return std::unexpected(std::move(ledger.error()));
  }
  const std::filesystem::path earlier_session = clone_scope::repository_scope_key(folder, origin, clone_folder);
  if (auto ensured = clone_scope::ensure_clone_scoped_files(*scope, folder, earlier_session); !ensured) {
    return ensured;
  }
  // The ledger and the session record are read after ensure_clone_scoped_files, so they reflect
  // whatever that step left on disk.
  auto ledger = rename_ledger::load_rename_ledger(clone_ledger);
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  auto flags = load_session_record(clone_session);
  if (!flags) return std::unexpected(std::move(flags.error()));
  auto last = read_scope(clone_folder);
  if (!last) return std::unexpected(std::string(clone_scope::kCouldNotVerifyClone));
  // Catches a clone replaced while the files were being read; otherwise one clone's state would be
  // installed for another.
  if (*last != *scope) return std::unexpected("The data clone changed during activation");

  runtime.files = std::move(state->files);
  runtime.rename_ledger = std::move(*ledger);
  if (!attribution_holds) {
    runtime.state_path = paths.state;
    runtime.session_identity.reset();
  }
  runtime.ledger_path = clone_ledger;
  runtime.clone_identity = *scope;
  // This must run before the new origin is stored: the comparison needs the old one, and
  // clear_session would erase the new one.
  if (clone_changed || (runtime.origin && *runtime.origin != origin)) {
    advance_session_epoch(runtime);
    clear_session(runtime);
    runtime.behind_main = {};
    runtime.last_fetch_at.reset();
  }
  runtime.origin = origin;
  runtime.session_path = clone_session;
  // An Azure DevOps session whose record lacks the git_token flag starts signed out even if the
  // record says signed_out is false. For other origins the flag has no effect here.
  const bool token_unaccepted = origin.azure_url && !flags->git_token;
  runtime.signed_out = flags->signed_out || token_unaccepted;
  runtime.git_token_unaccepted = token_unaccepted;
  runtime.session_loaded = true;
  return {};
}

std::expected<void, std::string> mark_signed_in(PrRuntime& runtime) {
  if (runtime.closing) return std::unexpected(std::string(kSessionClosing));
  if (auto saved = save_session_record(runtime.session_path, false, true); !saved) return saved;
  runtime.signed_out = false;
  runtime.git_token_unaccepted = false;
  return {};
}

std::expected<void, std::string> persist_closed_intent(PrRuntime& runtime) {
  // Closing is not refused while the runtime is closing, unlike signing in and resuming. If the
  // save fails, the session stays open in memory.
  if (auto saved = save_session_record(runtime.session_path, true, false); !saved) return saved;
  close_in_memory(runtime);
  return {};
}

// Closes without saving, so the caller decides about the record. The origin is carried across
// clear_session because the repository stays the same.
void close_in_memory(PrRuntime& runtime) {
  advance_session_epoch(runtime);
  std::optional<git::RepoOrigin> origin = runtime.origin;
  clear_session(runtime);
  runtime.origin = std::move(origin);
  // A closed session reads its token from the store again once it is resumed.
  runtime.cached_token.reset();
  runtime.signed_out = true;
}

std::expected<void, std::string> resume_session(PrRuntime& runtime) {
  if (runtime.closing) return std::unexpected(std::string(kSessionClosing));
  // Resuming cannot lift this block; mark_signed_in clears the flag.
  if (runtime.git_token_unaccepted) return std::unexpected(std::string(kGitTokenUnaccepted));
  if (auto saved = save_session_record(runtime.session_path, false, false); !saved) {
    // signed_out is still true here, so the event is accepted and session_snapshot shows
    // ConnectionIncomplete instead of SignedOut.
    if (runtime.signed_out) apply_session_event(runtime, ipc::dto::pr_events::PrEvent{ipc::dto::pr_events::SetupInterrupted{}});
    return saved;
  }
  // Only the flag changes: the account dropped on closing stays unbound until
  // bind_verified_account runs again.
  runtime.signed_out = false;
  return {};
}

}  // namespace veltrix_lib::pr::session
