#include "app/pr/session.hpp"

#include <utility>

#include "app/lib/call_record.hpp"
#include "app/pr/session_record.hpp"
#include "core/content_hash.hpp"
#include "core/lower_case.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::session {
namespace {

std::filesystem::path profile_folder(const PrRuntime& runtime) {
  return runtime.scope_state_path.has_parent_path() ? runtime.scope_state_path.parent_path()
                                                    : std::filesystem::path(".");
}

}  // namespace

void reset_for_data_folder_switch(lib::App& app, PrRuntime& runtime, SessionState& session) {
  advance_session_epoch(runtime);
  runtime.session_loaded = false;
  session = SessionState{};
  (void)lib::record_call(app, "reset_for_data_folder_switch");
}

void advance_session_epoch(PrRuntime& runtime) {
  ++runtime.session_epoch;
  runtime.session_watch.send(runtime.session_epoch);
}

void clear_session(PrRuntime& runtime) {
  if (std::shared_ptr<SignInAttempt> sign_in = std::move(runtime.active_sign_in)) sign_in->cancelled = true;
  runtime.active_sign_in = nullptr;
  runtime.bound_account.reset();
  runtime.session_status.reset();
  runtime.branch_prefix.reset();
  runtime.origin.reset();
  ++runtime.status_generation;
  runtime.files_in_others_prs.clear();
  runtime.consecutive_failures = 0;
  runtime.auth_blocked = false;
  runtime.git_transport_warned = false;
  runtime.auth_suspect.reset();
}

void bind_verified_account(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user) {
  if (runtime.session_identity &&
      (!user.account_id || !veltrix::equals_ignoring_ascii_case(runtime.session_identity->account, *user.account_id))) {
    std::optional<git_cli::RepoOrigin> origin = runtime.origin;
    clear_session(runtime);
    runtime.origin = std::move(origin);
    return;
  }
  runtime.branch_prefix = "veltrix/" + user.login + "/";
  runtime.bound_account = BoundAccount{user, std::chrono::steady_clock::now()};
  runtime.auth_blocked = false;
  runtime.auth_suspect.reset();
}

void identity_snapshot(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user) {
  ++runtime.status_generation;
  runtime.status_stored_generation = runtime.status_generation;
  runtime.session_status = ipc::dto::pr::PatProbeDto{ipc::dto::pr::PatProbeDto::Confirmed{user}};
}

PrStatePaths pr_state_paths(const PrRuntime& runtime, const git_cli::RepoOrigin& origin,
                            const std::filesystem::path& clone_folder) {
  if (!origin.azure_url) return {runtime.scope_state_path, runtime.scope_ledger_path};
  const std::string hash =
      veltrix::file_hash_for_sync(*origin.azure_url + "\n" + veltrix::platform::decode_lossy(clone_folder.native()));
  const std::filesystem::path folder = profile_folder(runtime);
  return {folder / ("pr-state-azure-" + hash + ".json"), folder / ("rename-ledger-azure-" + hash + ".json")};
}

std::expected<void, std::string> bind_session_clone(PrRuntime& runtime, const git_cli::RepoOrigin& origin,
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
  const bool clone_changed = runtime.session_identity && !attribution_holds
                                 ? true
                                 : runtime.clone_identity && *runtime.clone_identity != *scope;

  // Without the attribution the origin's own file is only checked: the installed state
  // is empty until an account is bound.
  auto state = pr_state::load_pr_state(attribution_holds ? runtime.state_path : paths.state);
  if (!state) return std::unexpected(std::move(state.error()));
  if (!attribution_holds) *state = pr_state::PrState{};
  if (auto ledger = rename_ledger::load_rename_ledger(paths.ledger); !ledger) {
    return std::unexpected(std::move(ledger.error()));
  }
  const std::filesystem::path earlier_session = clone_scope::repository_scope_key(folder, origin, clone_folder);
  if (auto ensured = clone_scope::ensure_clone_scoped_files(*scope, folder, earlier_session); !ensured) {
    return ensured;
  }
  auto ledger = rename_ledger::load_rename_ledger(clone_ledger);
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  auto flags = load_session_record(clone_session);
  if (!flags) return std::unexpected(std::move(flags.error()));
  auto last = read_scope(clone_folder);
  if (!last) return std::unexpected(std::string(clone_scope::kCouldNotVerifyClone));
  if (*last != *scope) return std::unexpected("The data clone changed during activation");

  runtime.files = std::move(state->files);
  runtime.rename_ledger = std::move(*ledger);
  if (!attribution_holds) {
    runtime.state_path = paths.state;
    runtime.session_identity.reset();
  }
  runtime.ledger_path = clone_ledger;
  runtime.clone_identity = *scope;
  if (clone_changed || (runtime.origin && *runtime.origin != origin)) {
    advance_session_epoch(runtime);
    clear_session(runtime);
    runtime.behind_main = {};
    runtime.last_fetch_at.reset();
  }
  runtime.origin = origin;
  runtime.session_path = clone_session;
  const bool token_unaccepted = origin.azure_url && !flags->git_token;
  runtime.signed_out = flags->signed_out || token_unaccepted;
  runtime.git_token_unaccepted = token_unaccepted;
  runtime.session_loaded = true;
  return {};
}

}  // namespace veltrix_lib::pr::session
