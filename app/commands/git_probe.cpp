/*
 * Runs the git version probe on a blocking worker and passes its outcome back to the awaiting
 * coroutine.
 */
#include "app/commands/git_probe.hpp"

#include "app/git/app_runner.hpp"
#include "app/git/runner.hpp"
#include "app/lib/runtime.hpp"

namespace veltrix_lib::commands::git_probe {

asio::awaitable<std::expected<std::monostate, std::string>> git_probe(lib::App& app) {
  auto job = [git = git::app_git_runner(app)] { return git::git_version_probe(git); };
  auto probed = co_await lib::spawn_blocking(app.runtime(), std::move(job));
  // Two layers can fail: the outer result tells that the job itself broke down, the inner one
  // carries the probe's own error.
  if (!probed) co_return std::unexpected(lib::panicked_text("git_probe", probed.error().message));
  if (!*probed) co_return std::unexpected(std::move(probed->error()));
  co_return std::monostate{};
}

}  // namespace veltrix_lib::commands::git_probe
