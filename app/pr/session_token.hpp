#pragma once
// The session's token and the once-only invalidation of its authentication, with the
// text a command reports for a client error and the wake-up of the pull-request
// poller.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/runtime.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::pr::session {

// No token: requests go without one.
struct NoSessionToken {};
// An Azure DevOps origin: its requests use the credential Git holds, not a token.
struct AzureMark {};
using SessionToken = std::variant<NoSessionToken, veltrix::platform::SecretText, AzureMark>;

// The token of the session on `runtime`, whose lock the caller holds: "The Veltrix
// session is signed out" while signed out or closing; without an origin the cached
// token (or none); the Azure mark for an Azure DevOps origin, even with a cached token;
// the cached token; else the repository credential stored for the origin, not cached
// (none without one, "Could not read the repository credential" when it cannot be
// read). The read must stay short and never prompt: it runs under the lock.
std::expected<SessionToken, std::string> current_token(lib::App& app, const PrRuntime& runtime);

// Blocks the session's authentication and sends "auth_invalidated" with `reason`, once:
// only when the stamp is still current and the session is neither blocked, signed out
// nor closing. Takes the session lock, then the runtime's; sends after releasing the
// runtime's. An unplaced runtime or a poisoned lock drops the reason.
void invalidate_auth(lib::App& app, std::uint64_t epoch, std::uint64_t generation, std::string reason);

// The display text of `error`; a 401 invalidates the session's authentication first.
std::string gh_err_to_string(lib::App& app, std::uint64_t epoch, std::uint64_t generation,
                             const client::GhError& error);

// Wakes the pull-request poller under the runtime's lock; nothing when the runtime is
// not placed or its lock is poisoned.
void wake_pr_poller(lib::App& app);

}  // namespace veltrix_lib::pr::session
