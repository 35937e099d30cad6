/*
 * Opens, withdraws and continues the one pending Azure DevOps sign-in kept in the runtime's
 * active_sign_in slot. begin_azure_sign_in fills the slot and hands out the attempt's id; the
 * other two commands act only when that id matches, so a late call from an older page cannot touch
 * a newer attempt. Slot changes happen under the runtime lock, while the started, finished and
 * cancelled marks live in the shared attempt itself. connect_azure relies on this: it copies the
 * pointer, drops the lock and then awaits the completion.
 */
#include "app/commands/pr/azure_sign_in.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/pr/azure_sign_in.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "azure_devops/origin.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::commands::pr::azure_sign_in {
namespace {

using veltrix_lib::pr::ManagedPrRuntime;
using veltrix_lib::pr::SignInAttempt;
using Failed = std::unexpected<AzureAuthFailure>;
constexpr const char* kLogModule = "veltrix_lib::commands::pr::azure_sign_in";

// Maps every admission refusal to the wizard's own failure. The switch has no default, so a reason
// added later needs a case here or it would run into the unreachable end.
AzureAuthFailure admission_failure(repository_access::AdmissionFailure reason) {
  switch (reason) {
    case repository_access::AdmissionFailure::Busy: return AzureAuthFailure::Busy;
    case repository_access::AdmissionFailure::Stale: return AzureAuthFailure::RepositoryChanged;
    case repository_access::AdmissionFailure::Recovery: return AzureAuthFailure::RepositoryUnavailable;
  }
  std::unreachable();
}

AzureConnectionResult failed(AzureAuthFailure reason) {
  return AzureConnectionResult{AzureConnectionResult::Failed{reason}};
}

}  // namespace

std::expected<std::string, AzureAuthFailure> begin_azure_sign_in(repository_access::AdmissionOutcome admission,
                                                                 lib::App& app, std::string expected_url,
                                                                 std::string expected_directory) {
  if (!admission.result) return Failed(admission_failure(admission.result.error()));
  std::filesystem::path root;
  {
    auto workspace = app.state<ManagedWorkspace>();
    if (!workspace) return Failed(AzureAuthFailure::RepositoryChanged);
    auto held = workspace->lock();
    if (!held) return Failed(AzureAuthFailure::RepositoryChanged);
    root = (*held)->root();
  }
  // An empty root means that no folder is mounted, and it is refused before the comparison so that
  // an empty expected_directory cannot match it.
  if (root.empty() || !veltrix::platform::same_path(root.native(), expected_directory)) {
    return Failed(AzureAuthFailure::RepositoryChanged);
  }

  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return Failed(AzureAuthFailure::Busy);
  auto held = runtime->lock();
  if (!held) return Failed(AzureAuthFailure::Busy);
  veltrix_lib::pr::PrRuntime& state = **held;
  if (state.closing) return Failed(AzureAuthFailure::Busy);
  if (state.active_sign_in) {
    // Only a connection that still runs keeps its attempt; one that ended, failed or
    // not, is replaced as an attempt never started is.
    SignInAttempt& held_attempt = *state.active_sign_in;
    // Started and finished together decide: started and unfinished is Busy, started and finished
    // is replaced whatever cancel answers, and one not started is replaced only if cancel
    // succeeds.
    if (held_attempt.started.load()) {
      if (!held_attempt.finished.load()) return Failed(AzureAuthFailure::Busy);
      (void)held_attempt.cancel();
    } else if (!held_attempt.cancel()) {
      return Failed(AzureAuthFailure::Busy);
    }
    // held_attempt refers into the object that this slot owns, so it must not be used after this
    // line.
    state.active_sign_in = nullptr;
  }
  if (!state.origin || state.origin->azure_url != expected_url) return Failed(AzureAuthFailure::RepositoryChanged);
  if (!veltrix::azure_devops::parse_devops_clone_url(expected_url)) return Failed(AzureAuthFailure::RepositoryChanged);
  // The attempt is bound to the origin, folder and session epoch read under this lock, not to
  // whatever is mounted when the user accepts.
  state.active_sign_in = veltrix_lib::pr::session::new_session_record(*state.origin, root, state.session_epoch);
  return state.active_sign_in->id;
}

bool cancel_azure_sign_in(lib::App& app, std::string attempt_id) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return true;
  auto held = runtime->lock();
  if (!held) return false;
  // A reference to the slot, not a copy of the pointer, so that clearing it below empties the
  // runtime's slot.
  std::shared_ptr<SignInAttempt>& slot = (*held)->active_sign_in;
  if (!slot || slot->id != attempt_id) return true;
  // An attempt that can no longer be cancelled stays in the slot, where it keeps a new sign-in
  // from starting beside it until it has finished.
  if (!slot->cancel()) return false;
  slot = nullptr;
  return true;
}

asio::awaitable<AzureConnectionResult> connect_azure(repository_access::AdmissionOutcome admission, lib::App& app,
                                                     std::string attempt_id) {
  if (!admission.result) co_return failed(admission_failure(admission.result.error()));
  std::shared_ptr<SignInAttempt> attempt;
  {
    auto runtime = app.state<ManagedPrRuntime>();
    if (!runtime) co_return failed(AzureAuthFailure::Cancelled);
    auto held = runtime->lock();
    if (!held) co_return failed(AzureAuthFailure::Cancelled);
    // The copied pointer shares ownership, so the attempt stays alive after the lock is released
    // even if the slot is emptied or refilled.
    if ((*held)->active_sign_in && (*held)->active_sign_in->id == attempt_id) attempt = (*held)->active_sign_in;
  }
  if (!attempt || attempt->is_cancelled()) co_return failed(AzureAuthFailure::Cancelled);
  // Only the first caller gets past this line; a second request with the same id answers Busy and
  // does not run the completion twice.
  if (!attempt->start_once()) co_return failed(AzureAuthFailure::Busy);

  // The starting value is the answer for a completion that throws, because the catch below only
  // logs and leaves it as it is.
  std::expected<ipc::dto::pr::GhUserDto, AzureAuthFailure> completed = Failed(AzureAuthFailure::Network);
  try {
    completed = co_await veltrix_lib::pr::azure_auth::complete_sign_in(
        app, std::move(*admission.result), attempt, veltrix_lib::pr::azure_auth::sign_in_settings(app));
  } catch (const std::exception& fault) {
    veltrix::platform::log_error(kLogModule, "connect_azure: completion task panicked: {}", fault.what());
  }
  // Over either way: the next attempt may replace it, whether or not the page cancels it
  // (a page that gave up waiting never does).
  attempt->finished.store(true);
  if (!completed) co_return failed(completed.error());
  co_return AzureConnectionResult{AzureConnectionResult::Connected{std::move(*completed)}};
}

}  // namespace veltrix_lib::commands::pr::azure_sign_in
