/*
 * Finds for each loaded artifact the date of the latest commit on `origin/main` that touched its
 * file. A single `git log` walk serves all artifacts: its output is parsed into a map from path to
 * date, in which each artifact's path is then looked up. The command copies the root and the ids
 * under the workspace lock, releases it, runs git on a blocking worker under the repository lease
 * and builds the rows from its copy.
 */
#include "app/commands/last_modified.hpp"

#include <optional>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/revisions.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::last_modified {
namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::commands::last_modified";

// An artifact's file in the form git prints it: lossy UTF-8, "\" as "/".
std::string repository_path(const veltrix::model::ArtifactId& id) {
  // Has to give the same spelling as the keys of parse_last_modified, which decodes git's output
  // with the same function; a path spelled differently would find no date.
  std::string path = veltrix::platform::decode_lossy(id.relative_path());
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Copied under the lock so that neither the git run nor the lookup needs the workspace; each id is
// paired with its key in git's map.
struct Snapshot {
  std::filesystem::path data_root;
  std::vector<std::pair<veltrix::model::ArtifactId, std::string>> artifacts;
};

}  // namespace

LastModifiedMap parse_last_modified(std::string_view output) {
  LastModifiedMap dates;
  std::optional<std::string> current;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\0', start);
    // The last piece may lack its NUL. Taking the output's size as its end puts `start` one past
    // the size, which ends the loop.
    if (end == std::string_view::npos) end = output.size();
    const std::string piece = veltrix::platform::decode_lossy(output.substr(start, end - start));
    start = end + 1;
    if (!piece.empty() && piece.front() == '\x1e') {
      std::string_view date = veltrix::platform::trim_white_space(std::string_view(piece).substr(1));
      // A header without a date clears the previous one, so the paths after it are skipped rather
      // than credited to another commit.
      current = date.empty() ? std::nullopt : std::optional<std::string>(date);
      continue;
    }
    std::string_view path = veltrix::platform::trim_white_space(piece);
    // The log lists newer commits first and try_emplace keeps the first entry. The pieces
    // `\x1eD2`, `a`, `\x1eD1`, `a`, `b` give a the date D2 and b the date D1.
    if (!path.empty() && current) dates.try_emplace(std::string(path), *current);
  }
  return dates;
}

git::GitResult<LastModifiedMap> last_modified_on_main(const git::GitRunner& git, const std::filesystem::path& data_root,
                                      std::chrono::milliseconds limit) {
  if (data_root.empty()) return LastModifiedMap{};
  // The `\x1e` byte tells a commit's date from the paths after it. `-z` separates the pieces with
  // NUL and makes git print paths unquoted, as the lookup by plain path requires.
  git::GitCommand command = git::git_command(
      git, data_root, {"log", "--full-history", "--name-only", "--format=%x1e%cI", "-z", "origin/main"});
  git::scrub_git_environment(command);
  auto output = git::stdout_about_main(git, data_root, git::run_git_with_timeout(git, std::move(command), limit),
                                       "log origin/main");
  if (!output) {
    veltrix::platform::log_warn(kLogTarget, "last-modified walk: {}", output.error().message);
    return std::unexpected(std::move(output.error()));
  }
  return parse_last_modified(*output);
}

asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactLastModifiedDto>, std::string>>
list_artifacts_last_modified(repository_access::RepositoryGuard repository, lib::App& app,
                             lib::State<ManagedWorkspace> workspace) {
  Snapshot snapshot;
  {
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    snapshot.data_root = (*held)->root();
    snapshot.artifacts.reserve((*held)->entries().size());
    for (const auto& [id, entry] : (*held)->entries()) snapshot.artifacts.emplace_back(id, repository_path(id));
  }
  auto job = [data_root = snapshot.data_root, git = git::app_git_runner(app)] {
    return last_modified_on_main(git, data_root, git.limits().history);
  };
  auto dates = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!dates) co_return std::unexpected(lib::panicked_text("list_artifacts_last_modified", dates.error().message));
  if (!*dates) co_return std::unexpected(std::move(dates->error().message));
  std::vector<ipc::dto::ArtifactLastModifiedDto> listed;
  listed.reserve(snapshot.artifacts.size());
  const LastModifiedMap& found = **dates;
  for (const auto& [id, path] : snapshot.artifacts) {
    // An artifact that the walk did not meet, such as one not yet on main, still gets its row,
    // with no date.
    auto date = found.find(path);
    listed.push_back({artifact_id_to_dto(id), date == found.end() ? std::nullopt : std::optional(date->second)});
  }
  co_return listed;
}

}  // namespace veltrix_lib::commands::last_modified
