#pragma once
// The pull-request runtime: the one in-memory record of the pull-request side. Where its
// saved files lie, the per-file pull-request state of the PR state file in use, the
// rename ledger, the hosting session (the clone, origin and account it is bound to, its
// flags, token and status), the poller's caches and latches, and the shared handles of
// the session lock, the session watch, the poller's wake-up and the write gate.
// Application-managed behind one mutex, placed once by set-up and never replaced.
//
// Lock order (the application's whole one: app/lib/concurrency.hpp): the repository
// gate's lease, the write gate (app/pr/write_gate.hpp), the session lock, the runtime
// mutex, the activity-log lock; the workspace mutex is never held with the runtime
// mutex, and the sync runtime's comes before it. The runtime mutex and the
// session lock are held for synchronous sections only: no holder awaits, runs git or
// sends a request; events are sent after the runtime mutex is released. The handles are
// cloned out under the mutex and used after its release.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/data/publication_writes.hpp"
#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"
#include "app/pr/attribution_choices.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/sign_in_attempt.hpp"
#include "app/pr/write_gate.hpp"
#include "app/lib/poll_wait.hpp"

namespace veltrix_lib::pr {

using pr_state::FilePrState;
using pr_state::FilePrStates;

using rename_ledger::RenameEntry;
using rename_ledger::RenameLedger;

// The session-transition lock: serialises sign-in, sign-out, invalidation and probe
// commits. Guards no data; shared by handle.
using SessionLock = lib::MarkedGuarded<std::monostate, lib::HeldLock::session>;
using SessionLockHandle = std::shared_ptr<SessionLock>;

// The verified account of the session and when it was verified.
struct BoundAccount {
  ipc::dto::pr::GhUserDto user;
  std::chrono::steady_clock::time_point verified_at;
};

// An account the hosting service has just confirmed, with the repository it answered for.
struct VerifiedAccount {
  ipc::dto::pr::GhUserDto user;
  std::string repository_id;  // the provider's id of the repository, as it answered
};

// A flag that only ever turns from false to true, by compare-and-swap; copies read it.
struct StartFlag {
  std::atomic<bool> value{false};
  StartFlag() = default;
  StartFlag(const StartFlag& other) : value(other.value.load()) {}
  StartFlag& operator=(const StartFlag& other) {
    value.store(other.value.load());
    return *this;
  }
  // True for the one call that set it.
  bool set_once() {
    bool expected = false;
    return value.compare_exchange_strong(expected, true);
  }
  void clear() { value.store(false); }
  explicit operator bool() const { return value.load(); }
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The wait between two poll ticks, the limit of one poll cycle, and how long a close
// made here keeps the refresh from asking about that pull request. Tests shorten them.
struct PollTimings {
  std::chrono::milliseconds period{std::chrono::seconds{60}};
  std::chrono::milliseconds cycle_limit{std::chrono::seconds{120}};
  std::chrono::milliseconds recently_closed{std::chrono::seconds{30}};
};

struct PrRuntime {
  std::filesystem::path session_path;  // "repository-session.json" beside `state_path`
  std::filesystem::path state_path;    // pr-state.json in use
  std::filesystem::path log_path;      // pr-log.json
  std::filesystem::path ledger_path;   // the rename ledger in use
  // The profile-level paths from which binding a clone derives the clone-scoped ones.
  std::filesystem::path scope_state_path;
  std::filesystem::path scope_ledger_path;
  // The GitHub REST base; empty means GitHub's own (`client::rest_base`).
  std::string api_base;
  // Read for `recently_closed` and `bound_account`; tests drive their own.
  MonotonicClock clock = &std::chrono::steady_clock::now;
  PollTimings timings;

  FilePrStates files;          // the "state" of the file at `state_path`
  RenameLedger rename_ledger;  // the in-memory copy of the ledger
  std::map<std::uint32_t, std::chrono::steady_clock::time_point> recently_closed;

  // The poller's caches.
  std::vector<ipc::dto::pr::PrSummaryDto> open_prs;  // in the order the poller stored them
  std::set<std::string> files_in_others_prs;         // data-relative paths in other users' open PRs
  ipc::dto::pr::PrBehindMainDto behind_main;
  std::optional<std::chrono::steady_clock::time_point> last_fetch_at;
  std::uint32_t consecutive_failures = 0;
  // The failure kinds (`client::GhError` alternatives) a background tick reported since
  // `consecutive_failures` was last 0: each is reported once per episode.
  std::set<std::size_t> reported_failure_kinds;
  attribution_choices::ChoicesByPath attribution_choices;  // the paths left to the user
  bool attribution_reconciled = false;
  std::map<std::uint32_t, ipc::dto::pr::PrStateDto> last_classified;

  // The session token: advanced and published on `session_watch` by every data-folder
  // switch and every session reset; work started under an earlier value gives up.
  std::uint64_t session_epoch = 0;
  lib::WatchChannel<std::uint64_t> session_watch{0};
  SessionLockHandle session_lock = std::make_shared<SessionLock>();
  // The status the interface reads; fresh only while `status_stored_generation` equals
  // `status_generation`.
  std::optional<ipc::dto::pr::PatProbeDto> session_status;
  std::uint64_t status_generation = 0;
  std::uint64_t status_stored_generation = 0;
  std::shared_ptr<SignInAttempt> active_sign_in;               // none: no sign-in runs; closing, a session reset and an exclusive request cancel it
  std::optional<clone_scope::Scope> clone_identity;            // the clone bound to the session
  std::optional<attribution_scope::Scope> session_identity;    // whose PR state file is in use
  std::optional<git::RepoOrigin> origin;                   // the origin it works against
  std::optional<BoundAccount> bound_account;
  std::optional<std::string> branch_prefix;  // "veltrix/<login>/"
  std::optional<std::string> cached_token;   // the session's token, in memory only
  std::optional<std::string> auth_suspect;   // a git-transport suspicion awaiting its check
  bool session_loaded = false;  // a data clone is bound to the session
  bool signed_out = false;
  bool closing = false;  // a sign-out is in progress
  // An Azure DevOps origin whose git-stored token the user has not accepted; always
  // with `signed_out`.
  bool git_token_unaccepted = false;
  bool auth_blocked = false;  // a 401 stopped background polling
  bool git_transport_warned = false;

  StartFlag poller_started;
  // The poller's wake-up signal; a wake-up given while it does not wait is kept for its
  // next wait, and several collapse into one. The window's focus handler raises it.
  std::shared_ptr<lib::PollWake> poll_notify = std::make_shared<lib::PollWake>();
  WriteGateHandle write_gate = std::make_shared<WriteGate>();
};

// The runtime of a fresh start: the three profile files, "repository-session.json" in
// the folder of `state_path`, everything else empty, cleared or new. Never fails.
PrRuntime build_pr_runtime(std::filesystem::path state_path, std::filesystem::path log_path,
                           std::filesystem::path ledger_path);
// The same for the profile folder `profile`: its "pr-state.json", "pr-log.json" and
// "rename-ledger.json".
PrRuntime profile_pr_runtime(const std::filesystem::path& profile);

using ManagedPrRuntime = lib::MarkedGuarded<PrRuntime, lib::HeldLock::pr_runtime>;

inline constexpr std::string_view kPrRuntimePoisoned = "PrRuntime lock poisoned";
// The poisoned runtime as the direct commands, the accessors and the publication
// settlement report it.
inline constexpr std::string_view kPrRuntimeLockPoisoned = "pr runtime lock poisoned";
inline constexpr std::string_view kPrStateUnavailable = "PR state unavailable";
inline constexpr std::string_view kPublicationStateUnavailable = "Publication state unavailable";
inline constexpr std::string_view kSignedOut = "The Veltrix session is signed out";
inline constexpr std::string_view kRepositoryChanging = "The data repository is changing";
inline constexpr std::string_view kSessionChanged = "The repository session changed";
inline constexpr std::string_view kAlreadyClosing = "The Veltrix session is already closing";
inline constexpr std::string_view kRetryAuthentication = "The data repository changed. Retry authentication.";
inline constexpr std::string_view kRefreshRepository = "The data repository changed. Refresh before publishing.";
inline constexpr std::string_view kRefreshDataFolder = "The data folder changed. Refresh before publishing.";

// The session token, read under the runtime's lock; 0 while no runtime is placed or its
// lock is poisoned.
std::uint64_t current_session_token(lib::App& app);

// Success while the token is still `token`; else "The data repository changed. Retry
// authentication.".
std::expected<void, std::string> ensure_session_token(lib::App& app, std::uint64_t token);

// Whether the work an operation did for `origin` in `data_folder` may still be committed:
// "PR state is unavailable" (the runtime's lock is poisoned), "The data repository
// changed. Refresh before publishing." (the session is bound to no origin or another),
// "Workspace is unavailable", "The data folder changed. Refresh before publishing." (the
// workspace is empty or has another root, compared as bytes and then by components).
// The runtime's lock is released before the workspace's is taken; without a folder the
// workspace is not touched. The runtime and the workspace must be placed.
std::expected<void, std::string> verify_session_scope(lib::App& app, const git::RepoOrigin& origin,
                                                      const std::optional<std::filesystem::path>& data_folder);

// What an operation captures at its start; it may commit only while both are unchanged
// and no sign-out runs.
struct SessionStamp {
  std::uint64_t session_epoch = 0;
  std::uint64_t status_generation = 0;
  friend bool operator==(const SessionStamp&, const SessionStamp&) = default;
};

// A subscription to the session watch, positioned at its latest value, and the epoch.
struct SessionWatchStart {
  lib::WatchSubscription<std::uint64_t> changes;
  std::uint64_t session_epoch = 0;
};

// What the sign-out needs once `begin_close` has set `closing`.
struct ClosingSession {
  std::optional<git::RepoOrigin> origin;
  std::filesystem::path session_path;
  std::uint64_t session_epoch = 0;
};

// A git-transport suspicion taken out for its check, with what the check needs.
struct AuthSuspect {
  std::string message;
  std::string api_base;
  std::optional<std::string> cached_token;
};

// The accessors below lock the runtime, copy what they need and release it; they fail
// with "PR state unavailable" when its lock is poisoned. The runtime must be placed.

// A clone of the session-lock handle.
std::expected<SessionLockHandle, std::string> session_lock(lib::App& app);

// On a runtime the caller holds locked.
SessionWatchStart watch_session_changes(PrRuntime& runtime);

std::expected<SessionStamp, std::string> session_stamp(lib::App& app);

// "The Veltrix session is signed out" while signed out or closing.
std::expected<void, std::string> ensure_signed_in(lib::App& app);

// "The data repository is changing" while a repository change holds the gate or the
// clone needs recovery (asked before the runtime is locked); "The repository session
// changed" while closing or once the epoch is no longer `epoch`.
std::expected<void, std::string> ensure_session_current(lib::App& app, std::uint64_t epoch);

// `AccessRequired` while signed out or closing, `Storage` for a poisoned lock, else none.
std::optional<ipc::dto::pr_publication::PrPublicationFailure> publication_access_failure(lib::App& app);

// The PR state file in use once an identity is bound; `RepositoryChanged` before,
// `Storage` for a poisoned lock.
std::expected<std::filesystem::path, ipc::dto::pr_publication::PrPublicationFailure> bound_state_path(
    lib::App& app);

// Starts a sign-out: sets `closing`, cancels a running sign-in and publishes the
// unchanged epoch, which wakes every subscriber. "The Veltrix session is already
// closing" when one runs.
std::expected<ClosingSession, std::string> begin_close(lib::App& app);

// Clears `closing` when dropped, whatever the sign-out that `begin_close` began came
// to; made right after it succeeds. A poisoned runtime is left as it is.
class CloseGuard {
 public:
  explicit CloseGuard(lib::App& app);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  std::shared_ptr<ManagedPrRuntime> runtime_;
};

inline constexpr std::string_view kSessionStateUnavailable = "Session state unavailable";

// The register of pull requests this application closed; the caller holds the lock.
void mark_recently_closed(PrRuntime& runtime, std::uint32_t pr_number);
// Drops the entries as old as `timings.recently_closed` or older (30 seconds: an entry
// of 29.9 seconds stays).
void prune_recently_closed(PrRuntime& runtime);
// A close made here has succeeded: the pull request is marked recently closed and leaves
// the open list and the last classification, so no later refresh follows it and calls
// it closed elsewhere, however long after the close that refresh runs. The caller holds
// the lock and has already dropped its entries from `files`.
void forget_own_close(PrRuntime& runtime, std::uint32_t pr_number);

// Stores `message` when authentication is not blocked, no suspicion waits and the
// transport warning has not been given; true when stored. The caller holds the lock.
bool record_auth_suspect(PrRuntime& runtime, std::string message);
// Moves the waiting suspicion out, with the REST base and the token.
std::optional<AuthSuspect> take_auth_suspect(PrRuntime& runtime);

}  // namespace veltrix_lib::pr

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<pr::ManagedPrRuntime> = "prRuntime";
}
