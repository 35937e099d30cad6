#include "app/pr/runtime.hpp"

#include <stdexcept>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/repository/access.hpp"
#include "app/repository/exclusive_wait.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::pr {

namespace {

using ipc::dto::pr_publication::PrPublicationFailure;

ManagedPrRuntime& placed(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  return *runtime;
}

// Running pull-request work is asked to stop before an exclusive request waits: under
// the runtime's lock the current session epoch is published again and a running sign-in
// is cancelled. Without a runtime, or with a poisoned one, nothing happens.
void signal_work_before_exclusive_wait(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  // The sign-in first, so a subscriber the publication wakes finds it cancelled already.
  if ((*held)->active_sign_in) (*held)->active_sign_in->cancel();
  // Publishing the unchanged epoch wakes every subscriber and raises their cancel flags.
  (*held)->session_watch.publish((*held)->session_epoch);
}

// An open sign-in cannot outlive a switch, remount or update: once the gate is
// exclusive it is cancelled and leaves the slot; a completed one stays for its completion.
void withdraw_open_sign_in(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  // The wait's signal may have cancelled it already.
  const auto& attempt = (*held)->active_sign_in;
  if (attempt && (attempt->cancel() || attempt->is_cancelled())) (*held)->active_sign_in = nullptr;
}

// Here because every program with a runtime links this file (set-up builds the runtime
// and its accessors live here), so no runtime exists without the gate's hooks.
[[maybe_unused]] const bool exclusive_wait_registered = [] {
  repository_access::set_exclusive_wait_hooks({&signal_work_before_exclusive_wait, &withdraw_open_sign_in});
  return true;
}();

}  // namespace

PrRuntime build_pr_runtime(std::filesystem::path state_path, std::filesystem::path log_path,
                           std::filesystem::path ledger_path) {
  PrRuntime runtime;
  runtime.session_path = state_path.parent_path() / "repository-session.json";
  runtime.scope_state_path = state_path;
  runtime.scope_ledger_path = ledger_path;
  runtime.state_path = std::move(state_path);
  runtime.log_path = std::move(log_path);
  runtime.ledger_path = std::move(ledger_path);
  return runtime;
}

PrRuntime profile_pr_runtime(const std::filesystem::path& profile) {
  return build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json");
}

std::expected<SessionLockHandle, std::string> session_lock(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  return (*held)->session_lock;
}

SessionWatchStart watch_session_changes(PrRuntime& runtime) {
  return SessionWatchStart{runtime.session_watch.subscribe(), runtime.session_epoch};
}

std::expected<SessionStamp, std::string> session_stamp(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  return SessionStamp{(*held)->session_epoch, (*held)->status_generation};
}

std::expected<void, std::string> ensure_signed_in(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  if ((*held)->signed_out || (*held)->closing) return std::unexpected(std::string(kSignedOut));
  return {};
}

std::expected<void, std::string> ensure_session_current(lib::App& app, std::uint64_t epoch) {
  if (!repository_access::is_repository_available(app)) return std::unexpected(std::string(kRepositoryChanging));
  auto held = placed(app).lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  if ((*held)->closing || (*held)->session_epoch != epoch) return std::unexpected(std::string(kSessionChanged));
  return {};
}

std::optional<PrPublicationFailure> publication_access_failure(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return PrPublicationFailure::Storage;
  if ((*held)->signed_out || (*held)->closing) return PrPublicationFailure::AccessRequired;
  return std::nullopt;
}

std::expected<std::filesystem::path, PrPublicationFailure> bound_state_path(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return std::unexpected(PrPublicationFailure::Storage);
  if (!(*held)->session_identity) return std::unexpected(PrPublicationFailure::RepositoryChanged);
  return (*held)->state_path;
}

std::expected<ClosingSession, std::string> begin_close(lib::App& app) {
  auto held = placed(app).lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  PrRuntime& runtime = **held;
  if (runtime.closing) return std::unexpected(std::string(kAlreadyClosing));
  runtime.closing = true;
  if (runtime.active_sign_in) runtime.active_sign_in->cancel();
  runtime.session_watch.publish(runtime.session_epoch);
  return ClosingSession{runtime.origin, runtime.session_path, runtime.session_epoch};
}

CloseGuard::CloseGuard(lib::App& app) : runtime_(app.state<ManagedPrRuntime>()) {}

CloseGuard::~CloseGuard() {
  if (!runtime_) return;
  if (auto held = runtime_->lock()) (*held)->closing = false;
}

bool write_in_flight(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return false;
  WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) return false;
    gate = (*held)->write_gate;
  }
  // Looked at, not taken: a take, however short, would refuse a write starting then.
  return gate->in_flight_write->is_locked() || gate->background_read->is_locked();
}

void mark_recently_closed(PrRuntime& runtime, std::uint32_t pr_number) {
  runtime.recently_closed.insert_or_assign(pr_number, runtime.clock());
}

void prune_recently_closed(PrRuntime& runtime) {
  const auto now = runtime.clock();
  // An age in whole seconds above 29 is an exact age of 30 s or more.
  std::erase_if(runtime.recently_closed,
                [&](const auto& entry) { return now - entry.second >= runtime.timings.recently_closed; });
}

void forget_own_close(PrRuntime& runtime, std::uint32_t pr_number) {
  mark_recently_closed(runtime, pr_number);
  std::erase_if(runtime.open_prs, [&](const auto& pr) { return pr.number == pr_number; });
  runtime.last_classified.erase(pr_number);
}

bool record_auth_suspect(PrRuntime& runtime, std::string message) {
  if (runtime.auth_blocked || runtime.auth_suspect || runtime.git_transport_warned) return false;
  runtime.auth_suspect = std::move(message);
  return true;
}

std::optional<AuthSuspect> take_auth_suspect(PrRuntime& runtime) {
  if (!runtime.auth_suspect) return std::nullopt;
  AuthSuspect taken{std::move(*runtime.auth_suspect), runtime.api_base, runtime.cached_token};
  runtime.auth_suspect.reset();
  return taken;
}

std::uint64_t current_session_token(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return 0;
  auto held = runtime->lock();
  if (!held) return 0;
  return (*held)->session_epoch;
}

std::expected<void, std::string> ensure_session_token(lib::App& app, std::uint64_t token) {
  if (current_session_token(app) != token) return std::unexpected(std::string(kRetryAuthentication));
  return {};
}

std::expected<void, std::string> verify_session_scope(lib::App& app, const git::RepoOrigin& origin,
                                                      const std::optional<std::filesystem::path>& data_folder) {
  {
    auto held = placed(app).lock();
    if (!held) return std::unexpected("PR state is unavailable");
    if ((*held)->origin != origin) return std::unexpected(std::string(kRefreshRepository));
  }
  if (!data_folder) return {};
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) throw std::logic_error("the workspace is placed at start-up");
  auto held = workspace->lock();
  if (!held) return std::unexpected("Workspace is unavailable");
  const std::filesystem::path& root = (*held)->root();
  if (root.empty()) return std::unexpected(std::string(kRefreshDataFolder));
  if (root.native() != data_folder->native() &&
      !veltrix::platform::same_path(root.native(), data_folder->native())) {
    return std::unexpected(std::string(kRefreshDataFolder));
  }
  return {};
}

}  // namespace veltrix_lib::pr
