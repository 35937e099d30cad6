#pragma once
// The hosting session held in the pull-request runtime: the status cache the interface
// reads and the events and probes that change it, its reset on a data-folder switch, its
// clearing, the binding of a verified account, and the binding of the session to the
// mounted clone and its origin, with the older path-named files of the pull-request
// side. Every function here runs on a runtime whose lock the caller holds.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/ipc/dto/pr_events.hpp"
#include "app/lib/app.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::session {

// Advances and publishes the session token, so that session work started under the
// earlier one gives up; clears the session; unbinds the clone and the identity and
// signs out (`closing` stays as it is). `files` is emptied too: the next clone's
// binding reloads it from its own file. Enters "reset_for_data_folder_switch" in the
// call record. Cannot fail.
void reset_for_data_folder_switch(lib::App& app, PrRuntime& runtime);

// Keeps the status in step with a session event: "setup_complete" confirms its user and
// "auth_invalidated" makes it invalid unless signed out or closing; "setup_cleared"
// (signed out) and "setup_interrupted" (connection incomplete) apply only while signed
// out. Other kinds change nothing. A new status is stored fresh.
void apply_session_event(PrRuntime& runtime, const ipc::dto::pr_events::PrEvent& event);

// Stores a probe's outcome (none: it produced none, stored as unreachable "unavailable")
// when the epoch and generation it captured are still current and no sign-out runs; a
// stored confirmation clears `auth_blocked`.
void publish_probe_outcome(PrRuntime& runtime, std::uint64_t epoch, std::uint64_t generation,
                           std::optional<ipc::dto::pr::PatProbeDto> outcome);

// The status the interface is shown: none while closing; a fresh status that is not
// `confirmed` whenever there is one; `confirmed` only while nothing blocks it; else
// signed out, invalid (blocked) or none (not fresh).
std::optional<ipc::dto::pr::PatProbeDto> session_snapshot(const PrRuntime& runtime);

// Adds one to the session token and sends it on the session watch.
void advance_session_epoch(PrRuntime& runtime);

// Drops the in-memory session: cancels and releases the sign-in in progress; forgets the
// account, status, branch prefix and origin (the status goes stale); empties the
// poller's per-session caches; lifts the authentication block and its latches. The
// token, the bound identity, the cached token, the paths and the session flags stay.
void clear_session(PrRuntime& runtime);

// Binds `user` as the session's account with the branch prefix "veltrix/<login>/" and
// lifts the authentication block; when the session is bound to an identity whose
// account id differs from the user's (ASCII case ignored) or the user has none, it only
// clears the session, keeping the origin.
void bind_verified_account(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user);

// Records `user` as the confirmed, fresh status of the session.
void identity_snapshot(PrRuntime& runtime, const ipc::dto::pr::GhUserDto& user);

// The PR state and rename ledger files for `origin`: the profile's for GitHub; for an
// Azure DevOps origin "pr-state-azure-" and "rename-ledger-azure-" with the content hash
// of `azure_url`, "\n" and the clone's path (lossy UTF-8), in the folder of the profile's
// PR state path ("." when it has none).
struct PrStatePaths {
  std::filesystem::path state;
  std::filesystem::path ledger;
  friend bool operator==(const PrStatePaths&, const PrStatePaths&) = default;
};
PrStatePaths pr_state_paths(const PrRuntime& runtime, const git::RepoOrigin& origin,
                            const std::filesystem::path& clone_folder);

// How the binding reads the clone's identity; tests put a reading of their own in.
using CloneScopeReader = std::function<std::expected<clone_scope::Scope, std::string>(const std::filesystem::path&)>;

// Binds the session to the clone at `clone_folder` and to `origin`, freshly read from
// it. Reads and creates everything first (the PR state and ledger files of the origin,
// only checked unless the bound attribution still holds; the clone's two clone-scoped
// files, carried over from the per-repository session; the clone's ledger and session),
// reading the clone's identity before and after; then installs the state, the ledger,
// the clone and the session flags. A clone or origin other than the bound one resets the
// session (token advanced and sent, session cleared, behind-main counts and last fetch
// forgotten); the first binding makes no reset. Fails with "Could not verify data clone
// identity", "The data clone changed during activation", or the texts of the store, the
// scope checks and the records, and then leaves the runtime as it was.
std::expected<void, std::string> bind_session_clone(PrRuntime& runtime, const git::RepoOrigin& origin,
                                                    const std::filesystem::path& clone_folder,
                                                    const CloneScopeReader& read_scope = clone_scope::inspect_clone_scope);

inline constexpr std::string_view kSessionClosing = "The Veltrix session is closing";
inline constexpr std::string_view kGitTokenUnaccepted = "The token Git has stored has not been accepted";

// The transitions of the durable session record, each its file write and then its
// in-memory change, so that no command sees one without the other. A failed write
// returns its text (`save_session_record`) and changes nothing in memory.

// The user accepted the token Git stores: the file says signed in with "git_token";
// `signed_out` and `git_token_unaccepted` are cleared. "The Veltrix session is closing"
// during a sign-out, before anything is written.
std::expected<void, std::string> mark_signed_in(PrRuntime& runtime);

// Closes the session durably before a verified token replaces the stored one: the file
// says signed out ("git_token" kept), then `close_in_memory`.
std::expected<void, std::string> persist_closed_intent(PrRuntime& runtime);

// The in-memory half of a durable close: the epoch advanced and published, the session
// cleared with its origin kept, the cached token dropped, `signed_out` set.
void close_in_memory(PrRuntime& runtime);

// Ends a durable sign-out: the file says signed in ("git_token" kept), then `signed_out`
// is cleared. "The Veltrix session is closing" during a sign-out and "The token Git has
// stored has not been accepted" while it waits for acceptance, before anything is
// written. A failed write of a signed-out session leaves its status "connection
// incomplete".
std::expected<void, std::string> resume_session(PrRuntime& runtime);

}  // namespace veltrix_lib::pr::session
