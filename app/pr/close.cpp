/*
 * Closes a pull request on its host by handing a job to a worker, and separately erases it from
 * the local per-file records. The two functions do not call each other; forget_closed_pull
 * contacts no host, so it belongs after a close that succeeded. The local state is PrRuntime,
 * whose fields are touched only under its lock.
 */
#include "app/pr/close.hpp"

#include <filesystem>
#include <utility>
#include <variant>

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/pulls.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::close {

asio::awaitable<std::expected<void, client::GhError>> close_pull(lib::App& app,
                                                                const repository_access::RepositoryLease& lease,
                                                                const ProviderClient& provider, std::string owner,
                                                                std::string repo, std::uint32_t number) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, number](const azure::CancelFlag& cancel) {
      return azure::devops_abandon_pull_job(*connection, cancel, number);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  // The job owns its client, owner and repo, so it does not lean on this coroutine's parameters
  // while a worker runs it.
  auto job = [client = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              number] { return client::set_pull_state(client, owner, repo, number, "closed"); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

std::expected<void, std::string> forget_closed_pull(lib::App& app, std::uint32_t number) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string("PrRuntime not managed"));
  FilePrStates files;
  std::filesystem::path state_path;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
    PrRuntime& r = **held;
    // Set before the save and not undone if the save fails.
    r.attribution_reconciled = false;
    files = r.files;
    // Only the copy shrinks here; the runtime's own map still has the entries while the file is
    // written without the lock.
    std::erase_if(files, [number](const auto& entry) { return entry.second.pending_pr == number; });
    state_path = r.state_path;
  }
  // Taken only once saved, so the runtime never forgets what the file still holds.
  if (auto saved = pr_state::save_pr_state(state_path, pr_state::PrState{files}); !saved) {
    return std::unexpected("save_state failed: " + saved.error());
  }
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(kPrRuntimePoisoned));
  PrRuntime& r = **held;
  r.files = std::move(files);
  forget_own_close(r, number);
  return {};
}

}  // namespace veltrix_lib::pr::close
