/*
 * Reads the clone's origin with git and binds the session to the result, as one step against
 * pull-request writes. The write gate is taken first and kept throughout. The folder is copied,
 * git runs on the pool with no mutex held, and only then are the session lock and the runtime
 * mutex taken for the binding.
 */
#include "app/commands/pr/origin.hpp"

#include <filesystem>
#include <utility>

#include "app/git/app_runner.hpp"
#include "app/pr/session.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::origin {
namespace {

namespace dto = ipc::dto::pr;
namespace errors = veltrix_lib::git::detect_origin_error;
constexpr const char* kLogModule = "veltrix_lib::commands::pr::origin";

std::unexpected<dto::DetectOriginError> failure(veltrix_lib::git::DetectOriginError error) {
  return std::unexpected(dto::DetectOriginError{std::move(error)});
}

}  // namespace

asio::awaitable<DetectOriginResult> detect_origin(repository_access::AdmissionOutcome admission, lib::App& app,
                                                  lib::State<ManagedWorkspace> workspace,
                                                  lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime) {
  if (!admission.result) co_return failure(errors::Unavailable{});
  // The handle is copied out so that the runtime mutex is free again before the wait for the gate
  // suspends.
  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return failure(errors::Unavailable{});
    gate = (*held)->write_gate;
  }
  // Held until the answer, so no write interleaves with a change of the bound origin.
  veltrix_lib::pr::WriteHold writes = co_await veltrix_lib::pr::wait_for_writes(gate);
  std::filesystem::path root;
  {
    auto held = workspace->lock();
    if (!held) co_return failure(errors::NotGitRepo{});
    root = (*held)->root();
  }
  // Without a mounted folder git would read whatever repository this process runs in.
  if (root.empty()) co_return failure(errors::NotGitRepo{});
  // The job owns its copies of the folder and the runner; `root` itself stays here because the
  // binding needs the same folder that git read.
  auto job = [root, git = veltrix_lib::git::app_git_runner(app)] { return veltrix_lib::git::read_origin_remote(git, root); };
  auto read = co_await repository_access::spawn_leased_blocking(app, *admission.result, std::move(job));
  if (!read) {
    veltrix::platform::log_warn(kLogModule, "detect_origin: {}", read.error().message);
    co_return failure(errors::Unavailable{});
  }
  // The worker finished, but the reader may still have failed; its own error is passed on
  // unchanged.
  if (!*read) co_return failure(std::move(read->error()));
  const veltrix_lib::git::RepoOrigin& found = **read;

  // Taken only after the last suspension, session lock before runtime mutex, the order the
  // sign-out uses too.
  auto lock = veltrix_lib::pr::session_lock(app);
  if (!lock) co_return failure(errors::Unavailable{});
  auto transition = (*lock)->lock();
  if (!transition) co_return failure(errors::Unavailable{});
  auto held = runtime->lock();
  if (!held) co_return failure(errors::Unavailable{});
  if (auto bound = veltrix_lib::pr::session::bind_session_clone(**held, found, root); !bound) {
    veltrix::platform::log_warn(kLogModule, "detect_origin: {}", bound.error());
    co_return failure(errors::Unavailable{});
  }
  co_return dto::repo_origin_dto(found);
}

}  // namespace veltrix_lib::commands::pr::origin
