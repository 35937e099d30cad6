/*
 * Turns the recorded renames into the list the composer shows and writes the shortened ledger
 * back. The listing reads the ledger under the runtime lock, lets go of it while git and the disk
 * are asked, then takes it again to prune. Because the state may move on in between, the prune
 * first checks that the same clone is still bound and then replaces the ledger only if it still
 * equals the one read. The command wraps this in a blocking job that holds the repository lease.
 */
#include "app/pr/renames.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "app/pr/publishable.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::renames {
namespace {

using pr::rename_ledger::RenameLedger;

constexpr std::string_view kStillLoading = "The repository is still loading; retry when it finishes";
constexpr std::string_view kRepositoryChanged = "The data repository changed; refresh rename hints";

// A file or folder at `relative` beneath the root, not reached through a link.
bool exists_on_disk(const std::filesystem::path& data_root, std::string_view relative) {
  // A path without a status counts as absent, and so does anything that is neither a regular file
  // nor a folder.
  auto status = data_files::entry_status(data_root, relative);
  return status && (S_ISREG(status->st_mode) || S_ISDIR(status->st_mode));
}

// Follows each final path back to where its chain began. With A to B and B to C recorded, the
// entries are B (old A) and C (old B): B is marked as moved on and skipped, and C walks back
// through B to A, giving the pair A, C. If B also went to D, both C and D lead back to A.
std::vector<RenamePair> collapsed_chains(const RenameLedger& ledger) {
  std::set<std::string> moved_on;  // new paths that a later rename moved again
  for (const auto& [key, entry] : ledger.entries) {
    // A rename of a path to itself must not mark its own entry as moved on. It yields a pair with
    // equal sides, which the disk test later drops, since the path cannot be both present and
    // gone.
    if (entry.old_path != key && ledger.entries.contains(entry.old_path)) moved_on.insert(entry.old_path);
  }
  std::vector<RenamePair> pairs;
  for (const auto& [key, entry] : ledger.entries) {
    if (moved_on.contains(key)) continue;
    std::set<std::string> visited{key};
    std::string current = entry.old_path;
    // The visited set ends the walk when a chain runs into a loop. With A to B, B to A and B to C,
    // the walk from C passes B and A, meets B again and stops there, giving B, C.
    for (auto earlier = ledger.entries.find(current); earlier != ledger.entries.end() && !visited.contains(current);
         earlier = ledger.entries.find(current)) {
      visited.insert(current);
      current = earlier->second.old_path;
    }
    pairs.emplace_back(std::move(current), key);
  }
  std::ranges::stable_sort(pairs, {}, &RenamePair::second);
  return pairs;
}

// The old paths that `origin/main` holds, as a file or as a folder with files; none
// while main does not resolve. One listing for all of them.
std::expected<std::set<std::string>, std::string> old_paths_on_main(const git::GitRunner& git,
                                                                  const std::filesystem::path& data_root,
                                                                  const std::vector<std::string>& old_paths) {
  std::set<std::string> found;
  if (old_paths.empty()) return found;
  auto main = git::origin_main_commit(git, data_root);
  if (!main) return std::unexpected(std::move(main.error().message));
  // An unresolved main is an answer, not a failure: the set stays empty, and the caller then drops
  // every pair.
  if (!*main) return found;
  auto listed = git::ls_tree_names(git, data_root, **main, old_paths);
  if (!listed) return std::unexpected(std::move(listed.error().message));
  const std::set<std::string> files(listed->begin(), listed->end());
  for (const std::string& path : old_paths) {
    const std::string folder = path + "/";
    // Names under one folder lie together in the sorted set, so the first name not below "notes/"
    // settles whether the folder has files. The slash is needed: "notes-old.md" sorts before
    // "notes/" and must not count as lying in "notes".
    auto below = files.lower_bound(folder);
    if (files.contains(path) || (below != files.end() && below->starts_with(folder))) found.insert(path);
  }
  return found;
}

}  // namespace

std::expected<std::vector<RenamePair>, std::string> live_rename_pairs(const git::GitRunner& git,
                                                                      const std::filesystem::path& data_root,
                                                                      const RenameLedger& ledger) {
  if (ledger.entries.empty()) return std::vector<RenamePair>{};
  std::vector<RenamePair> pairs = collapsed_chains(ledger);
  // A git failure ends the whole listing. Were it treated as an empty answer, the pairs would
  // vanish and the caller would prune their hints from the stored ledger.
  auto ahead = publishable::files_ahead_of_main_impl(git, data_root);
  if (!ahead) return std::unexpected(std::move(ahead.error()));
  // The disk tests run before main is listed, so that listing covers only the old paths still in
  // question. The binary search relies on the ahead list being sorted in byte order.
  std::erase_if(pairs, [&](const RenamePair& pair) {
    const auto& [old_path, new_path] = pair;
    const bool new_live = std::ranges::binary_search(*ahead, new_path) && exists_on_disk(data_root, new_path);
    return !new_live || exists_on_disk(data_root, old_path);
  });
  std::vector<std::string> old_paths;
  for (const auto& [old_path, new_path] : pairs) old_paths.push_back(old_path);
  auto on_main = old_paths_on_main(git, data_root, old_paths);
  if (!on_main) return std::unexpected(std::move(on_main.error()));
  // A file that main never had is simply new there, however often it was renamed locally, so its
  // pair goes.
  std::erase_if(pairs, [&](const RenamePair& pair) { return !on_main->contains(pair.first); });
  return pairs;
}

std::expected<std::vector<ipc::dto::pr::RenamePairDto>, std::string> list_renames_impl(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& data_root,
    const std::function<void()>& before_prune) {
  auto runtime = app.state<pr::ManagedPrRuntime>();
  if (!runtime) return std::vector<ipc::dto::pr::RenamePairDto>{};
  RenameLedger expected;
  std::filesystem::path ledger_path;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(pr::kPrRuntimeLockPoisoned));
    if (!(*held)->session_loaded) return std::unexpected(std::string(kStillLoading));
    auto loaded = pr::rename_ledger::load_rename_ledger((*held)->ledger_path);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    (*held)->rename_ledger = *loaded;
    // The path is kept with the ledger so that the prune can tell whether another clone was bound
    // meanwhile.
    expected = std::move(*loaded);
    ledger_path = (*held)->ledger_path;
  }
  if (expected.entries.empty()) return std::vector<ipc::dto::pr::RenamePairDto>{};

  auto live = live_rename_pairs(git, data_root, expected);
  if (!live) return std::unexpected(std::move(live.error()));
  RenameLedger pruned;
  for (const auto& [old_path, new_path] : *live) {
    auto entry = expected.entries.find(new_path);
    // A collapsed chain keeps the time of its last rename: A to B at t1 and B to C at t2 become
    // one entry, A to C at t2.
    pruned.insert_entry(old_path, new_path, entry == expected.entries.end() ? "" : entry->second.captured_at);
  }
  // Runs with the lock released, so the hook may itself take the runtime lock or record a hint.
  if (before_prune) before_prune();
  if (pruned != expected) {
    // A poisoned runtime only postpones the prune; the pairs are still right.
    if (auto held = runtime->lock()) {
      // Without this check, the pairs of one clone could be written after the runtime had turned
      // to another.
      if (!(*held)->session_loaded || (*held)->ledger_path != ledger_path) {
        return std::unexpected(std::string(kRepositoryChanged));
      }
      // A hint recorded while git ran makes the stored ledger differ from `expected`; the call
      // then fails instead of erasing that hint.
      if (auto written = pr::rename_ledger::replace_rename_ledger(ledger_path, expected, pruned); !written) {
        return std::unexpected(std::move(written.error()));
      }
      (*held)->rename_ledger = pruned;
    }
  }

  std::vector<ipc::dto::pr::RenamePairDto> pairs;
  for (const auto& [old_path, new_path] : *live) {
    auto old_id = veltrix::workspace::classify_path(old_path);
    auto new_id = veltrix::workspace::classify_path(new_path);
    // A pair without two identities is missing from the answer only; its hint stays in the ledger,
    // which was pruned from the live pairs.
    if (old_id && new_id) pairs.push_back({artifact_id_to_dto(*old_id), artifact_id_to_dto(*new_id)});
  }
  return pairs;
}

asio::awaitable<std::expected<std::vector<ipc::dto::pr::RenamePairDto>, std::string>> pr_list_renames(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  std::filesystem::path root;
  {
    // The inner scope releases the workspace lock before the coroutine suspends, so it is not held
    // while the listing runs.
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    root = (*held)->root();
  }
  if (!publishable::has_git_folder(root)) co_return std::vector<ipc::dto::pr::RenamePairDto>{};
  auto job = [&app, root = std::move(root)] { return list_renames_impl(app, git::app_git_runner(app), root); };
  auto pairs = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // Two results are nested: the outer one fails when the job itself broke down, the inner one
  // carries the listing's own error, which is logged on its way out.
  if (!pairs) co_return std::unexpected(lib::panicked_text("pr_list_renames", pairs.error().message));
  if (!*pairs) co_return publishable::logged_failure("pr_list_renames", std::move(pairs->error()));
  co_return std::move(**pairs);
}

}  // namespace veltrix_lib::commands::renames
