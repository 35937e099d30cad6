#pragma once
// The two-step Azure DevOps sign-in of the account set-up: an attempt is opened for the
// origin and folder the wizard showed, then continued once the user accepts connecting
// with the token Git stores for the server, or withdrawn. The interface never hands
// over a credential. At most one attempt is pending, in the runtime's slot.
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::azure_sign_in {

using ipc::dto::pr::AzureAuthFailure;
using ipc::dto::pr::AzureConnectionResult;

// A refused admission answers `Busy` (gate held), `RepositoryChanged` (stale header) or
// `RepositoryUnavailable` (recovery) in both commands that take one.

// Opens an attempt and answers its id (a lower-case UUID v4). `RepositoryChanged`: the
// mounted folder is not `expected_directory` (compared by components) or its lock is
// poisoned, or the session's bound origin has no Azure DevOps URL equal byte for byte to
// `expected_url`, or that URL breaks the clone-URL rules. `Busy`: the runtime is
// poisoned, the session is closing, or the pending attempt has been started or is no
// longer open. Any other pending attempt is cancelled and dropped before the origin is
// compared, so a refusal there leaves none pending.
std::expected<std::string, AzureAuthFailure> begin_azure_sign_in(repository_access::AdmissionOutcome admission,
                                                                 lib::App& app, std::string expected_url,
                                                                 std::string expected_directory);

// Withdraws the pending attempt when it has the id `attempt_id` and is still open. True
// also when nothing, or another attempt, is pending (that one stays); false when the
// named attempt is no longer open or the runtime is poisoned. Needs no admission.
bool cancel_azure_sign_in(lib::App& app, std::string attempt_id);

// Continues the pending attempt `attempt_id` with the credential Git stores and answers
// the account or why not. `Cancelled`: no such attempt, it was cancelled, or the runtime
// is poisoned; `Busy`: another connection for it ran or runs. The completion keeps the
// admission's lease to its end and runs on even when the request is dropped; one that
// ends abnormally is `Network`.
asio::awaitable<AzureConnectionResult> connect_azure(repository_access::AdmissionOutcome admission, lib::App& app,
                                                     std::string attempt_id);

}  // namespace veltrix_lib::commands::pr::azure_sign_in
