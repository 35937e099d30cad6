#pragma once
// The pull-request runtime: where its saved files lie, the per-file pull-request state
// read from the PR state file in use, the rename-ledger fields, the poller's started
// flag and wake-up signal, the in-flight write gate, and the hosting session: the clone,
// origin and account it is bound to, its flags and token, and the poller's per-session
// caches. Application-managed behind one mutex ("PrRuntime lock poisoned"), placed once
// by set-up and never replaced; the session and the bindings of app/pr/session.hpp and
// app/pr/attribution_scope.hpp change it under that mutex.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/git_cli/origin.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/sync/runtime.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::pr {

using pr_state::FilePrState;
using pr_state::FilePrStates;

using rename_ledger::RenameEntry;
using rename_ledger::RenameLedger;

// Two locks that every pull-request creation, update, pull and background read holds
// while it runs, shared by reference count so that holders keep them past the runtime
// mutex.
struct InFlightWriteGate {
  std::shared_ptr<std::mutex> write = std::make_shared<std::mutex>();
  std::shared_ptr<std::mutex> read = std::make_shared<std::mutex>();
};

// Both locks of the gate, held until dropped (on the thread that took them).
struct InFlightWriteGuards {
  std::unique_lock<std::mutex> write;
  std::unique_lock<std::mutex> read;
};

// Both guards without waiting, or none while either lock is held.
std::optional<InFlightWriteGuards> try_hold_in_flight_write(const InFlightWriteGate& gate);

// The hosting session bound to the mounted clone, behind its own mutex ("Session state
// unavailable"); the session work fills it.
struct SessionState {
  std::optional<std::filesystem::path> bound_clone;  // the clone the session belongs to
  std::optional<std::string> bound_identity;         // the signed-in account
  bool signed_out = false;
};

using ManagedSession = veltrix::platform::Guarded<SessionState>;

// Where running session work learns that the session was replaced. For now it keeps the
// last value sent and how many were sent; a latest-value channel with subscribers takes
// its place once session work waits on it.
struct SessionWatch {
  std::uint64_t value = 0;
  std::uint64_t sent = 0;
  void send(std::uint64_t next) {
    value = next;
    ++sent;
  }
};

// A sign-in in progress, which closing and a session reset cancel.
struct SignInAttempt {
  std::atomic<bool> cancelled{false};
};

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

struct PrRuntime {
  std::filesystem::path session_path;  // "repository-session.json" beside `state_path`
  std::filesystem::path state_path;    // pr-state.json in use
  std::filesystem::path log_path;      // pr-log.json
  std::filesystem::path ledger_path;   // the rename ledger in use
  // The profile-level paths from which binding a clone derives the clone-scoped ones.
  std::filesystem::path scope_state_path;
  std::filesystem::path scope_ledger_path;
  FilePrStates files;          // the "state" of the file at `state_path`
  RenameLedger rename_ledger;  // the in-memory copy of the ledger
  bool session_loaded = false;  // a data clone is bound to the session
  bool signed_out = false;
  // An Azure DevOps origin whose git-stored token the user has not accepted; always
  // with `signed_out`.
  bool git_token_unaccepted = false;
  bool poller_started = false;
  // The poller's wake-up signal; a wake-up given while it does not wait is kept for its
  // next wait, and several collapse into one. The window's focus handler raises it.
  std::shared_ptr<sync::PollWake> poll_notify = std::make_shared<sync::PollWake>();
  InFlightWriteGate in_flight;
  std::shared_ptr<ManagedSession> session = std::make_shared<ManagedSession>();
  // The GitHub REST base; empty means GitHub's own (`client::rest_base`).
  std::string api_base;

  // The session token: advanced, and sent on `session_watch`, by every data-folder
  // switch and every session reset; work started under an earlier value gives up.
  std::uint64_t session_epoch = 0;
  SessionWatch session_watch;
  std::optional<clone_scope::Scope> clone_identity;            // the clone bound to the session
  std::optional<git_cli::RepoOrigin> origin;                   // the origin it works against
  std::optional<attribution_scope::Scope> session_identity;    // whose PR state file is in use
  std::shared_ptr<SignInAttempt> active_sign_in;               // none: no sign-in runs
  std::optional<BoundAccount> bound_account;
  std::optional<std::string> branch_prefix;  // "veltrix/<login>/"
  std::optional<std::string> cached_token;   // the session's token, in memory only
  // The status the interface reads; fresh only while `status_stored_generation` equals
  // `status_generation`.
  std::optional<ipc::dto::pr::PatProbeDto> session_status;
  std::uint64_t status_generation = 0;
  std::uint64_t status_stored_generation = 0;
  bool auth_blocked = false;               // a 401 stopped background polling
  std::optional<std::string> auth_suspect;  // a git-transport suspicion awaiting its check
  bool git_transport_warned = false;

  // The poller's per-session bookkeeping.
  std::set<std::string> files_in_others_prs;  // data-relative paths in other users' open PRs
  std::uint32_t consecutive_failures = 0;
  ipc::dto::pr::PrBehindMainDto behind_main;
  std::optional<std::chrono::steady_clock::time_point> last_fetch_at;
};

// The runtime of a fresh start: the three profile files, "repository-session.json" in
// the folder of `state_path`, everything else empty, cleared or new. Never fails.
PrRuntime build_pr_runtime(std::filesystem::path state_path, std::filesystem::path log_path,
                           std::filesystem::path ledger_path);

using ManagedPrRuntime = veltrix::platform::Guarded<PrRuntime>;

inline constexpr std::string_view kPrRuntimePoisoned = "PrRuntime lock poisoned";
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
std::expected<void, std::string> verify_session_scope(lib::App& app, const git_cli::RepoOrigin& origin,
                                                      const std::optional<std::filesystem::path>& data_folder);

}  // namespace veltrix_lib::pr

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<pr::ManagedPrRuntime> = "prRuntime";
}
