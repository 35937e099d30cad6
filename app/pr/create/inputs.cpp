/*
 * Takes copies of workspace and runtime state in short lock scopes, so that a creation can work on
 * them without holding either lock. The data root is read first, then the session token, then the
 * remaining settings, and the first failure ends the gathering.
 */
#include "app/pr/create/inputs.hpp"

#include <utility>
#include <variant>

#include "app/data/workspace_state.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client_context.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_token.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr_publication::PrPublicationFailure;

std::unexpected<PublicationError> storage(std::string_view message) {
  return std::unexpected(PublicationError{PublicationError::Storage{std::string(message)}});
}

std::unexpected<PublicationError> categorized(PrPublicationFailure kind, std::string message) {
  return std::unexpected(PublicationError{PublicationError::Categorized{kind, std::move(message)}});
}

}  // namespace

PublicationError missing_token_error() {
  return PublicationError{
      PublicationError::Categorized{PrPublicationFailure::AccessRequired, std::string(commands::pr::kNoPatConfigured)}};
}

PublicationError runtime_poisoned_error() {
  return PublicationError{PublicationError::Storage{std::string(kPrRuntimePoisoned)}};
}

std::expected<CreateInputs, PublicationError> gather_create_inputs(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return storage("PrRuntime not managed");
  auto workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return storage("Workspace not managed");
  CreateInputs inputs;
  {
    // This scope frees the workspace's lock before the runtime's is requested, so no lock order
    // between the two can arise.
    auto held = workspace->lock();
    if (!held) return storage("Workspace lock poisoned");
    inputs.data_root = (*held)->root();
  }
  if (inputs.data_root.empty()) {
    return categorized(PrPublicationFailure::RepositoryUnavailable,
                       "No data folder is mounted. Complete the first-run wizard.");
  }
  {
    auto held = runtime->lock();
    if (!held) return storage(kPrRuntimePoisoned);
    const PrRuntime& r = **held;
    // Tested before the token is read, so a session that is ending is reported as signed out and
    // not as lacking a token.
    if (r.signed_out || r.closing) return categorized(PrPublicationFailure::AccessRequired, std::string(kSignedOut));
    auto token = session::current_token(app, r);
    if (!token) return categorized(PrPublicationFailure::Unavailable, std::move(token.error()));
    if (std::holds_alternative<session::NoSessionToken>(*token)) return std::unexpected(missing_token_error());
    // An outcome that is neither `NoSessionToken` nor a `SecretText` leaves `inputs.token` empty
    // and the gathering goes on.
    if (auto* secret = std::get_if<veltrix::platform::SecretText>(&*token)) inputs.token = std::move(*secret);
  }
  // The token's scope has released the lock, so the remaining fields are copied together under a
  // second hold.
  auto held = runtime->lock();
  if (!held) return std::unexpected(runtime_poisoned_error());
  const PrRuntime& r = **held;
  inputs.api_base = client::rest_base(r.api_base);
  inputs.origin = r.origin;
  inputs.branch_prefix = r.branch_prefix;
  inputs.write_gate = r.write_gate;
  // Copying the shared pointer keeps the object alive for the creation after the lock is released.
  inputs.poll_notify = r.poll_notify;
  inputs.rename_ledger = r.rename_ledger;
  return inputs;
}

}  // namespace veltrix_lib::pr::create
