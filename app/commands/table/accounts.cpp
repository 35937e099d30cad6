// The hosting accounts: the token set-up, the Azure DevOps sign-in, the session and the
// origin, the sign-out and the list of one's own pull requests.
#include "app/commands/table/families.hpp"

#include "app/commands/pr/azure_sign_in.hpp"
#include "app/commands/pr/lifecycle.hpp"
#include "app/commands/pr/origin.hpp"
#include "app/commands/pr/session_probe.hpp"
#include "app/commands/pr/setup_pat.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace azure_sign_in = commands::pr::azure_sign_in;
namespace pr_lifecycle = commands::pr::lifecycle;

// Binds, at compile time, the account command names to the functions that carry them out, and
// hands the rows out as one read-only span through `accounts_rows`. A row joins a handler, passed
// as a template argument, with its command name, its admission, its argument names and its help
// text. The rows hold no session state; what they share lies behind the handlers. `connect_azure`
// and `cancel_azure_sign_in` both take an `attempt_id`, so a caller needs the identifier of a
// sign-in attempt before either call. `logout_github` closes a session that
// `resume_repository_session` can reopen, while `peek_pat_status` reports where it stands.
constexpr CommandTable kAccountsRows{std::array{
    async_command<&commands::pr::setup_pat::setup_pat>(
        "setup_pat", Admission::admission, {"pat"},
        " Validates a personal access token against GitHub: `GET /user` must succeed and the\n"
        " answer's `X-OAuth-Scopes` header must list `repo`, or `public_repo` when the repository\n"
        " of the configured origin is public. A fine-grained token answers no such header: it is\n"
        " accepted when the configured repository's `permissions.push` is true. The check is live,\n"
        " so no token can be accepted while GitHub is unreachable; that is why the mandatory\n"
        " sign-in gate hides its paste form and offers only a retry while `peek_pat_status` reports\n"
        " `unreachable`.\n"
        " A rejected candidate never replaces the saved token and never invalidates the existing\n"
        " session. The clone and the session are checked again before the token is stored; a\n"
        " successful storage and binding resumes the session, and notifications after that are\n"
        " best effort, sent once that authoritative state is committed. Failures come as the typed\n"
        " recovery categories of `GithubSignInFailure`, never as server or credential-store\n"
        " diagnostics. Before a verified token replaces the saved one, the intent of a closed\n"
        " session is persisted, so that a later storage failure can never authorize the new token\n"
        " under the previous identity, neither in this process nor after a restart; recovery then\n"
        " requires an explicit sign-in."),
    direct_command<&azure_sign_in::begin_azure_sign_in>(
        "begin_azure_sign_in", Admission::admission, {"expected_url", "expected_directory"}, ""),
    async_command<&azure_sign_in::connect_azure>(
        "connect_azure", Admission::admission, {"attempt_id"},
        " Accepts the token that Git has stored for the repository's server and connects with it;\n"
        " it takes no credential from the caller, only the attempt identifier. Every outcome is a\n"
        " value of `AzureConnectionResult`."),
    direct_command<&azure_sign_in::cancel_azure_sign_in>(
        "cancel_azure_sign_in", Admission::none, {"attempt_id"}, ""),
    async_command<&commands::pr::session_probe::peek_pat_status>(
        "peek_pat_status", Admission::repository, {},
        " The probe at boot and on retry for the selected repository. A durable voluntary logout\n"
        " answers `signed_out` without reading any credential. An Azure session whose token the\n"
        " user has not accepted reports what Git holds without contacting the server, whether the\n"
        " probe is explicit or not; only `connect_azure` accepts such a token. Otherwise the probe\n"
        " validates both the account and the repository access and keeps the permission failures\n"
        " that the user can act on. The origin, the generation and the logout intent are captured\n"
        " together; a logout that comes later cancels the read and prevents both the adoption of\n"
        " the credential and the publication of the cache."),
    direct_command<&commands::pr::session_probe::get_repository_session_snapshot>(
        "get_repository_session_snapshot", Admission::repository, {}, ""),
    async_command<&commands::pr::session_probe::resume_repository_session>(
        "resume_repository_session", Admission::repository, {},
        " An explicit user action; a failed probe keeps the durable logout intact."),
    async_command<&commands::pr::origin::detect_origin>(
        "detect_origin", Admission::admission, {},
        " Answers the detected origin or a `DetectOriginError`; step 2 of the wizard and the\n"
        " runtime's origin cache consume it, and each failure variant maps to its own text in the\n"
        " interface. It reads git on a blocking worker while repository operations are serialized.\n"
        " When the origin switches to Azure DevOps, the separate attribution files are loaded before\n"
        " its origin is cached."),
    async_command<&pr_lifecycle::logout_github>(
        "logout_github", Admission::repository, {},
        " Closes the Veltrix session for either provider after the writes already under way have\n"
        " finished. Credentials and the repository identity survive; logout never revokes a\n"
        " secret. The command keeps its historical name, for compatibility with installed\n"
        " interfaces."),
    blocking_command<&pr_lifecycle::pr_list_mine>(
        "pr_list_mine", Admission::repository, {},
        " Answers the user's open pull requests from the polling cycle's in-memory cache, with\n"
        " each file's `has_pending_update` recomputed live from the working tree before\n"
        " answering. The cache refreshes only on each poll, but the editor banner, the sidebar\n"
        " badge and the detail page's pending-updates section read this list and must show a\n"
        " just-saved edit at once; the recompute is a network-free comparison of the working tree\n"
        " with `last_pushed_sha`, by the same building of the file list that the polling cycle\n"
        " runs. `pr_refresh` still forces a full poll."),
}};

}  // namespace

// The span is a view and owns nothing. It may be kept after the call because `kAccountsRows` is a
// namespace-scope constant with static storage; a table moved into this function as an ordinary
// local would leave the caller with a dangling view. The function stands outside the unnamed
// namespace because the table inside has internal linkage, which makes this call the way for other
// source files to reach the rows.
std::span<const CommandEntry> accounts_rows() { return kAccountsRows.index().entries; }

}  // namespace veltrix_lib::ipc
