/*
 * Runs a git three-way merge over texts held in memory and gives back the merged text or an error
 * text. The command awaits the blocking wrapper, which calls the plain merge on a worker, so the
 * coroutine's thread does not wait for git. A job that panicked and a merge that failed stay apart
 * until the command flattens both into one string.
 */
#include "app/commands/skill_asset_merge.hpp"

#include <utility>

#include "app/git/app_runner.hpp"
#include "app/git/merge_file.hpp"
#include "app/git/runner.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::skill_assets {

std::expected<std::string, std::string> merge_three_way(const git::GitRunner& git, std::string_view base,
                                                        std::string_view disk, std::string_view mine) {
  auto merged = git::merge_temporaries(git, "veltrix-asset-merge", "disk", base, disk, mine);
  if (!merged) return std::unexpected(std::move(merged.error()));
  // The result travels on as text, so merged bytes that are not UTF-8 fail here.
  if (!veltrix::platform::is_valid_utf8(merged->bytes)) {
    return std::unexpected(std::string("read merged temp: stream did not contain valid UTF-8"));
  }
  return std::move(merged->bytes);
}

asio::awaitable<std::expected<std::expected<std::string, std::string>, lib::JobPanicked>> merge_three_way_blocking(
    lib::App& app, std::string base, std::string disk, std::string mine) {
  // The job owns the strings because merge_three_way takes views, which must stay valid while the
  // worker runs.
  auto job = [base = std::move(base), disk = std::move(disk), mine = std::move(mine), git = git::app_git_runner(app)] {
    return merge_three_way(git, base, disk, mine);
  };
  co_return co_await lib::spawn_blocking(app.runtime(), std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> merge_three_way_command(lib::App& app, std::string base,
                                                                                std::string disk,
                                                                                std::string mine) {
  auto merged = co_await merge_three_way_blocking(app, std::move(base), std::move(disk), std::move(mine));
  // Only a panic gets this prefix; a failed merge keeps its own text below.
  if (!merged) co_return std::unexpected("merge task join: " + merged.error().message);
  co_return std::move(*merged);
}

}  // namespace veltrix_lib::commands::skill_assets
