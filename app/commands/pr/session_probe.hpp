#pragma once
// The session probe behind the sign-in gate: whether the saved hosting session of the
// selected data repository can be used now, and if not why. It reads the session's
// credential (the stored GitHub token, or the one Git holds for an Azure DevOps
// Server), checks the account and the repository against the server, and on success
// adopts the credential: a legacy token moves into the repository's entry, the account
// and its attribution scope are bound and, for an explicit probe, the durable sign-out
// ends. It never deletes, revokes or replaces a stored credential. Its outcome is
// recorded as the session status unless a newer probe or a session change overtook it.
// And the three commands that answer from it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/git/origin.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_probe.hpp"
#include "app/pr/sign_in_attempt.hpp"
#include "app/pr/write_gate.hpp"
#include "platform/http.hpp"

namespace veltrix_lib::commands::pr::session_probe {

inline constexpr std::string_view kSelectRepository = "Select a data repository first";
inline constexpr std::string_view kWorkspaceUnavailable = "Workspace unavailable";
inline constexpr std::string_view kAzureProbeUnavailable = "Azure probe unavailable";
inline constexpr std::string_view kSessionChangedRetry = "The repository session changed. Retry authentication.";

using ipc::dto::pr::AzureAuthFailure;
using ipc::dto::pr::PatProbeDto;
using ProbeAnswer = std::expected<PatProbeDto, std::string>;

// What `run_session_probe` captured for the probe proper.
struct ProbeRequest {
  bool explicit_probe = false;  // resume_repository_session
  // The session epoch and this probe's ticket (`status_generation` once raised by it).
  veltrix_lib::pr::SessionStamp stamp;
  std::optional<ipc::dto::pr::GhUserDto> fresh_account;  // a confirmed account verified under 60 s ago
  veltrix_lib::pr::WriteGateHandle gate;
  repository_access::RepositoryLease lease;
};

// The probe's answer and, when a path adopting a credential took it, the write hold
// that must stay held until the outcome is recorded.
struct ProbeResult {
  ProbeAnswer answer;
  std::optional<veltrix_lib::pr::WriteHold> writes;
};

// Takes a ticket, probes, waits for running writes, then records the outcome when the
// session and the ticket are still the probe's; an overtaken probe answers the
// snapshot's outcome (or "The repository session changed. Retry authentication.") and
// one whose session epoch moved answers its own outcome, recording nothing. Fails with
// "PR state unavailable", "Session state unavailable" or the probe's texts.
asio::awaitable<ProbeAnswer> run_session_probe(lib::App& app, const repository_access::RepositoryLease& lease,
                                               bool explicit_probe);

// The probe proper, routed by the session's state: awaiting acceptance of an Azure
// DevOps credential, closing, durably signed out (for a probe that is not explicit), a
// fresh account to reuse, then the GitHub or the Azure DevOps path.
asio::awaitable<ProbeResult> probe_repository_session(lib::App& app, ProbeRequest request);

// The connected Azure DevOps probe, blocking: the identity's URL parsed, the clone's
// origin checked against the identity and the session (`cancelled` once `stop` is raised
// or the record cancelled), the clone's credential settings written and the credential
// Git holds read, the account and the repository read with it, and the origin checked
// again. The verified account, or the failure's category (`repository_changed` for a
// missing or unparsable URL or a clone without a known identity).
std::expected<veltrix_lib::pr::VerifiedAccount, AzureAuthFailure> azure_account_probe(
    lib::App& app, const veltrix_lib::git::GitRunner& git, const veltrix_lib::git::RepoOrigin& identity,
    const std::filesystem::path& root, const veltrix_lib::pr::SignInAttempt& record,
    const std::optional<veltrix_lib::pr::clone_scope::Scope>& clone,
    std::optional<veltrix::platform::http::TestNetwork> network, const veltrix_lib::pr::session_probe::StopFlag& stop);

// What Git holds for an Azure DevOps origin that the user has not accepted, blocking and
// without a request: `repository_changed` when the identity's URL does not parse or the
// clone's origin cannot be read or names another collection, project or repository;
// else the category of putting the clone's credential settings in place, `not_accepted`
// when they are.
AzureAuthFailure azure_acceptance_check(const veltrix_lib::git::GitRunner& git,
                                        const veltrix_lib::git::RepoOrigin& identity,
                                        const std::filesystem::path& root);

// The boot and retry probe: a durable sign-out answers `signed_out` at once.
asio::awaitable<ProbeAnswer> peek_pat_status(repository_access::RepositoryGuard repository, lib::App& app);

// The explicit probe: a confirmed one also ends a durable sign-out; a failed one keeps it.
asio::awaitable<ProbeAnswer> resume_repository_session(repository_access::RepositoryGuard repository, lib::App& app);

// The cached session status (`session_snapshot`), none while closing; "Session state
// unavailable" when the runtime's lock is poisoned.
std::expected<std::optional<PatProbeDto>, std::string> get_repository_session_snapshot(
    repository_access::RepositoryGuard repository, lib::App& app);

}  // namespace veltrix_lib::commands::pr::session_probe
