/*
 * Saves a git name and email into the mounted clone in two stages. The coroutine judges the
 * admission and the input, then takes the write gate. The pool job takes the session lock,
 * compares the epoch and the folder with the caller's context, and only then runs git. The gate's
 * hold lives in the coroutine's frame, so it outlasts the job.
 */
#include "app/commands/pr/git_identity.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/identity.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::commands::pr::git_identity {
namespace {

namespace git = veltrix_lib::git;
using R = GitIdentitySaveResult;
constexpr const char* kLogModule = "veltrix_lib::commands::pr::git_identity";

// The checks and the save, on the blocking pool with the lease and the gate held.
R save_in_context(lib::App& app, const GitIdentityContext& context, const std::string& name,
                  const std::string& email) {
  // The session lock comes before the runtime mutex, the same order as in `logout_github` and
  // `detect_origin`; the reverse order here could deadlock with them.
  auto lock = veltrix_lib::pr::session_lock(app);
  if (!lock) return R{R::Busy{}};
  // Held across the checks and the git runs, so no sign-out or rebinding interleaves.
  auto transition = (*lock)->lock();
  if (!transition) return R{R::Busy{}};
  {
    auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
    if (!runtime) return R{R::Busy{}};
    auto held = runtime->lock();
    if (!held) return R{R::Busy{}};
    // Compared as decimal text: with `session_epoch` 7 only "7" passes, and "07" or an empty
    // generation counts as another session.
    if (std::to_string((*held)->session_epoch) != context.generation) return R{R::RepositoryChanged{}};
  }
  std::filesystem::path root;
  {
    auto workspace = app.state<ManagedWorkspace>();
    if (!workspace) return R{R::Failed{}};
    auto held = workspace->lock();
    if (!held) return R{R::Failed{}};
    root = (*held)->root();
  }
  // The empty root is tested first, so git is never started without a mounted folder.
  if (root.empty() || !veltrix::platform::same_path(root.native(), context.directory)) {
    return R{R::RepositoryChanged{}};
  }
  auto saved = git::save_git_identity(git::app_git_runner(app), root, name, email);
  if (!saved) {
    veltrix::platform::log_warn(kLogModule, "configure_git_identity: {}", saved.error());
    return R{R::Failed{}};
  }
  return R{R::Saved{git::displayed(saved->author), git::displayed(saved->committer)}};
}

}  // namespace

asio::awaitable<GitIdentitySaveResult> configure_git_identity(repository_access::AdmissionOutcome admission,
                                                             lib::App& app, GitIdentityContext context,
                                                             std::string name, std::string email) {
  using repository_access::AdmissionFailure;
  // Each reason has to return here, since `*admission.result` is dereferenced further down without
  // another check.
  if (!admission.result) {
    switch (admission.result.error()) {
      case AdmissionFailure::Busy:
        co_return R{R::Busy{}};
      case AdmissionFailure::Stale:
        co_return R{R::RepositoryChanged{}};
      case AdmissionFailure::Recovery:
        co_return R{R::Unavailable{}};
    }
  }
  if (!git::acceptable_identity_input(name) || !git::acceptable_identity_input(email)) {
    co_return R{R::Invalid{}};
  }
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) co_return R{R::Busy{}};
  // Only the gate's handle is copied under the mutex, which must be released before the coroutine
  // suspends on the gate.
  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return R{R::Busy{}};
    gate = (*held)->write_gate;
  }
  // Busy only beside another write: a background read ends within its own deadline.
  std::optional<veltrix_lib::pr::WriteHold> writes = co_await veltrix_lib::pr::try_begin_write(gate);
  if (!writes) co_return R{R::Busy{}};
  auto job = [&app, context = std::move(context), name = std::move(name), email = std::move(email)] {
    return save_in_context(app, context, name, email);
  };
  auto result = co_await repository_access::spawn_leased_blocking(app, *admission.result, std::move(job));
  // Two layers of result: this one tells whether the worker finished, the inner one is the save's
  // own answer.
  if (!result) {
    veltrix::platform::log_warn(kLogModule, "configure_git_identity: {}", result.error().message);
    co_return R{R::Failed{}};
  }
  co_return std::move(*result);
}

}  // namespace veltrix_lib::commands::pr::git_identity
