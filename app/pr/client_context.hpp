#pragma once
// What a pull-request command needs before it can talk to the hosting service: the
// REST base, the session's token and the repository origin, copied out of the runtime
// under its lock.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "app/pr/runtime.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::commands::pr {

inline constexpr std::string_view kNoPatConfigured = "No PAT configured. Run the setup wizard first.";
inline constexpr std::string_view kOriginNotDetected = "Origin not detected. Run the setup wizard first.";

// Move-only (the token).
struct ClientContext {
  std::string api_base;                                // the REST base, never empty
  std::optional<veltrix::platform::SecretText> token;  // none: an Azure DevOps session
  veltrix_lib::git::RepoOrigin origin;
};

// "PrRuntime lock poisoned"; the text of `current_token`; "No PAT configured. Run the
// setup wizard first." without a token; "Origin not detected. Run the setup wizard
// first." without an origin. The REST base is the runtime's, else GitHub's.
std::expected<ClientContext, std::string> session_token_for_command(lib::App& app,
                                                                    veltrix_lib::pr::ManagedPrRuntime& runtime);

}  // namespace veltrix_lib::commands::pr
