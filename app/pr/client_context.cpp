/*
 * Copies what a pull-request command needs out of the shared runtime while holding its lock, so
 * the values belong to one state and the command can use them after the lock is released.
 */
#include "app/pr/client_context.hpp"

#include <utility>
#include <variant>

#include "app/pr/client/github_client.hpp"
#include "app/pr/session_token.hpp"

namespace veltrix_lib::commands::pr {

std::expected<ClientContext, std::string> session_token_for_command(lib::App& app,
                                                                    veltrix_lib::pr::ManagedPrRuntime& runtime) {
  namespace session = veltrix_lib::pr::session;
  auto held = runtime.lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimePoisoned));
  const veltrix_lib::pr::PrRuntime& r = **held;
  // The token is checked before the origin, so a session lacking both reports the missing PAT.
  auto token = session::current_token(app, r);
  if (!token) return std::unexpected(std::move(token.error()));
  if (std::holds_alternative<session::NoSessionToken>(*token)) return std::unexpected(std::string(kNoPatConfigured));
  if (!r.origin) return std::unexpected(std::string(kOriginNotDetected));
  ClientContext context{veltrix_lib::pr::client::rest_base(r.api_base), std::nullopt, *r.origin};
  // An alternative that is neither a secret nor `NoSessionToken` leaves the token empty, and the
  // call still succeeds.
  if (auto* secret = std::get_if<veltrix::platform::SecretText>(&*token)) context.token = std::move(*secret);
  return context;
}

}  // namespace veltrix_lib::commands::pr
