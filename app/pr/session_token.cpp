/*
 * Answers which credential the session's requests carry, and shuts authentication off when one is
 * refused. current_token works on a runtime its caller has already locked, while the other
 * functions find the runtime through the app and lock it themselves. An Auth error flows from
 * gh_err_to_string into invalidate_auth, so the event and the caller carry the same text.
 */
#include "app/pr/session_token.hpp"

#include "app/git/credentials.hpp"
#include "app/pr/log.hpp"

namespace veltrix_lib::pr::session {

std::expected<SessionToken, std::string> current_token(lib::App& app, const PrRuntime& runtime) {
  if (runtime.signed_out || runtime.closing) return std::unexpected(std::string(kSignedOut));
  if (!runtime.origin) {
    if (runtime.cached_token) return veltrix::platform::SecretText(*runtime.cached_token);
    return NoSessionToken{};
  }
  if (runtime.origin->azure_url) return AzureMark{};
  if (runtime.cached_token) return veltrix::platform::SecretText(*runtime.cached_token);
  auto stored = git::credentials::read_repository_credential(*git::credentials::credential_store(app), *runtime.origin);
  if (!stored) return std::unexpected(std::string(git::credentials::kCouldNotRead));
  if (!*stored) return NoSessionToken{};
  return std::move(**stored);
}

void invalidate_auth(lib::App& app, std::uint64_t epoch, std::uint64_t generation, std::string reason) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  SessionLockHandle handle;
  // The runtime's lock is held only while the handle is copied. Waiting for the session lock with
  // it still held would reverse the order of session lock first, runtime second, and could
  // deadlock.
  if (auto held = runtime->lock()) {
    handle = (*held)->session_lock;
  } else {
    return;
  }
  auto session = handle->lock();
  if (!session) return;
  {
    auto held = runtime->lock();
    if (!held) return;
    PrRuntime& r = **held;
    // Tested only once both locks are held, because the session may have moved on during the wait:
    // a stamp of epoch 4 against a runtime now at epoch 5 changes nothing.
    if (r.auth_blocked || r.signed_out || r.closing || r.session_epoch != epoch || r.status_generation != generation) {
      return;
    }
    r.auth_blocked = true;
  }
  // The session lock stays held, so no other transition slips in before the event.
  (void)log::log_and_emit(app, {ipc::dto::pr_events::AuthInvalidated{std::move(reason)}});
}

std::string gh_err_to_string(lib::App& app, std::uint64_t epoch, std::uint64_t generation,
                             const client::GhError& error) {
  std::string text = client::display_text(error);
  if (std::holds_alternative<client::GhError::Auth>(error.value)) invalidate_auth(app, epoch, generation, text);
  return text;
}

void wake_pr_poller(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  (*held)->poll_notify->notify();
}

}  // namespace veltrix_lib::pr::session
