/*
 * Restores files of a clone to the content of one commit, for a single path or a batch. The job
 * functions resolve origin/main once and pass that commit down, so a listing, a blob read and a
 * skill folder's plan all see the same tree even if a fetch moves the ref meanwhile. A single
 * revert checks and acts in one pass. A batch first sorts its paths into a plan without touching
 * the disk, then applies it, with deletions held until the outcome of the restores is known.
 * Failures travel as text in the expected, except while a plan is applied, where they become rows.
 */
#include "app/pr/revert.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "app/git/cat_file.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/clone_scope.hpp"

namespace veltrix_lib::pr::revert {
namespace {

using git::RevertedPath;
using git::RevertKind;
using veltrix::model::ArtifactId;

// Asks the shared filter about a list of one path; a non-empty answer means the path counts as a
// memory.
bool names_memory(const std::string& path) { return !git::memory_path_filter({path}).empty(); }

std::string folder_refusal(std::string_view path) { return "main carries a folder at " + std::string(path); }

std::string batch_failure(std::string_view commit, const git::GitError& error) {
  return "git cat-file --batch " + std::string(commit) + " failed: " + error.message;
}

// Plan, restore and delete of a skill folder; the restore rows are dropped when the
// delete fails.
std::expected<std::vector<RevertedPath>, std::string> revert_skill_folder(const git::GitRunner& git,
                                                                          const std::filesystem::path& root,
                                                                          fs::self_writes::RecentSelfWrites& self_writes,
                                                                          std::string_view commit,
                                                                          const ArtifactId& skill) {
  // The plan is made in full before any file changes, and writing comes before removing: if a
  // write fails, the early return leaves the extra files in place.
  auto plan = git::origin_main_skill_files(git, root, commit, skill);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto written = git::write_repo_files(self_writes, *plan);
  if (!written) return std::unexpected(std::move(written.error()));
  auto removed = git::remove_skill_extras(self_writes, *plan);
  if (!removed) return std::unexpected(std::move(removed.error()));
  written->insert(written->end(), removed->begin(), removed->end());
  return std::move(*written);
}

RevertPathOutcome done(std::string path, RevertKind kind) {
  return {std::move(path), RevertPathResult{RevertPathResult::Done{kind}}};
}
RevertPathOutcome failed(std::string path, std::string message) {
  return {std::move(path), RevertPathResult{RevertPathResult::Failed{std::move(message)}}};
}
RevertPathOutcome skipped(std::string path) { return {std::move(path), RevertPathResult{RevertPathResult::Skipped{}}}; }

}  // namespace

// The listing goes in twice, in git's order and as a set for lookup by name. An empty contexts/
// listing is no failure and gives whatever the collector finds in it, while a git error is kept
// apart from it as text naming the commit.
std::expected<memory_legacy::MemoryIds, std::string> legacy_only(const git::GitRunner& git,
                                                                 const std::filesystem::path& root,
                                                                 std::string_view commit) {
  auto listed = git::ls_tree_names(git, root, commit, "contexts/");
  if (!listed) {
    return std::unexpected("git ls-tree " + std::string(commit) + " -- contexts/ failed: " + listed.error().message);
  }
  const std::set<std::string> listed_set(listed->begin(), listed->end());
  memory_legacy::MemoryIds ids;
  git::collect_memory_ids(*listed, listed_set, ids);
  return ids;
}

std::expected<std::vector<RevertedPath>, std::string> revert_one_path(const git::GitRunner& git,
                                                                      const std::filesystem::path& root,
                                                                      fs::self_writes::RecentSelfWrites& self_writes,
                                                                      std::string_view commit, std::string_view path) {
  if (auto skill = git::skill_id_for_own_skill_md(path)) {
    return revert_skill_folder(git, root, self_writes, commit, *skill);
  }
  // Only the verdict is used here; the write further down takes the root and the relative path
  // again.
  if (auto checked = git::git_repo_path(root, path); !checked) return std::unexpected(std::move(checked.error()));
  const std::string key(path);
  memory_legacy::MemoryIds legacy;
  // The listing costs a git call, so it is made only for a path that names a memory; for other
  // paths the set stays empty.
  if (names_memory(key)) {
    auto listed = legacy_only(git, root, commit);
    if (!listed) return std::unexpected(std::move(listed.error()));
    legacy = std::move(*listed);
  }
  // This must come before the blob lookup. Main has no blob under the new name of such a memory,
  // so without the refusal the path would look absent from main and the user's file would be
  // removed.
  if (auto refusal = memory_legacy::ensure_not_legacy_only(legacy, key)) return std::unexpected(std::move(*refusal));

  std::set<std::string> trees;
  auto blobs = git::git_cat_file_batch(git, root, commit, {key}, &trees);
  if (!blobs) return std::unexpected(batch_failure(commit, blobs.error()));
  // A folder on main has no file content to restore. Tested before the blob is looked at, because
  // a missing blob is read below as a deletion.
  if (trees.contains(key)) return std::unexpected(folder_refusal(key));
  auto blob = blobs->find(key);
  // A path without an entry and an entry without a value both mean that main lacks the file, and
  // lead to its removal. An empty file on main is different: its value is present with zero bytes,
  // so an empty file is written.
  const std::optional<std::string> bytes = blob == blobs->end() ? std::nullopt : blob->second;
  auto kind = git::write_or_remove_repo_file(root, self_writes, key, bytes);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return std::vector<RevertedPath>{{key, *kind}};
}

std::expected<RevertBatchPlan, std::string> plan_revert_batch(const git::GitRunner& git,
                                                              const std::filesystem::path& root,
                                                              std::string_view commit,
                                                              const std::vector<std::string>& paths) {
  memory_legacy::MemoryIds legacy;
  // One listing serves the whole batch, and is skipped when no path names a memory.
  if (std::ranges::any_of(paths, names_memory)) {
    auto listed = legacy_only(git, root, commit);
    if (!listed) return std::unexpected(std::move(listed.error()));
    legacy = std::move(*listed);
  }

  RevertBatchPlan plan;
  std::vector<std::string> candidates;
  for (const std::string& path : paths) {
    if (auto refusal = memory_legacy::ensure_not_legacy_only(legacy, path)) {
      // Refused paths leave the batch here, so they are neither checked as paths nor read from
      // git. A repeated path keeps its first entry in the map.
      plan.refused.emplace(path, std::move(*refusal));
    } else {
      candidates.push_back(path);
    }
  }

  // Every path is checked before any blob is read.
  std::set<std::string> seen;
  std::vector<std::string> plain;
  for (const std::string& path : candidates) {
    if (auto checked = git::git_repo_path(root, path); !checked) return std::unexpected(std::move(checked.error()));
    // Repeats are dropped by exact text after the check, keeping the first: a, b, a becomes a, b.
    // Without this a file would be written or deleted twice and get two rows.
    if (!seen.insert(path).second) continue;
    if (auto skill = git::skill_id_for_own_skill_md(path)) {
      // Only the id is recorded; the folder's files are listed when the plan is applied, so a
      // failure there costs a row and not the whole batch.
      plan.skills.push_back({path, std::move(*skill)});
    } else {
      plain.push_back(path);
    }
  }

  std::set<std::string> trees;
  // A single batch read covers the plain paths, and its failure refuses the whole plan.
  auto blobs = git::git_cat_file_batch(git, root, commit, plain, &trees);
  if (!blobs) return std::unexpected(batch_failure(commit, blobs.error()));
  for (const std::string& path : plain) {
    auto blob = blobs->find(path);
    // The folder test comes first, since a folder without a blob would otherwise fall through to
    // the deletions.
    if (trees.contains(path)) {
      plan.folders.push_back(path);
    } else if (blob != blobs->end() && blob->second) {
      plan.restores.push_back({path, *blob->second});
    } else {
      plan.deletes.push_back(path);
    }
  }
  return plan;
}

std::vector<RevertPathOutcome> apply_revert_plan(const git::GitRunner& git, const std::filesystem::path& root,
                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                 std::string_view commit, const RevertBatchPlan& plan) {
  std::vector<RevertPathOutcome> rows;
  // Once true this stays true. It does not stop later restores, which are still tried; it only
  // turns the deletions after them into skipped rows.
  bool restore_failed = false;
  for (const auto& restore : plan.restores) {
    auto written = git::write_or_remove_repo_file(root, self_writes, restore.path, restore.bytes);
    if (written) {
      rows.push_back(done(restore.path, RevertKind::Wrote));
    } else {
      rows.push_back(failed(restore.path, std::move(written.error())));
      restore_failed = true;
    }
  }
  // Main holds a folder where the user has a file: a restore that cannot be done.
  for (const std::string& path : plan.folders) {
    rows.push_back(failed(path, folder_refusal(path)));
    restore_failed = true;
  }

  // A skill whose files were written but whose extras still await removal. The pointer refers into
  // `plan.skills`, which the caller keeps alive and nothing here changes.
  struct Waiting {
    const RevertBatchPlan::Skill* skill;
    git::SkillFolderPlan folder;
  };
  std::vector<Waiting> waiting;
  for (const auto& skill : plan.skills) {
    auto folder = git::origin_main_skill_files(git, root, commit, skill.id);
    auto written = folder ? git::write_repo_files(self_writes, *folder)
                          : std::expected<std::vector<RevertedPath>, std::string>(std::unexpected(folder.error()));
    // A folder that could not be planned and one that could not be written end alike: one failed
    // row under the skill's SKILL.md, and no place in `waiting`, so its extras are not touched.
    if (!written) {
      rows.push_back(failed(skill.path, std::move(written.error())));
      restore_failed = true;
      continue;
    }
    for (const RevertedPath& row : *written) rows.push_back(done(row.path, row.kind));
    waiting.push_back({&skill, std::move(*folder)});
  }

  for (const Waiting& unit : waiting) {
    const auto& extras = unit.folder.extras;
    if (restore_failed) {
      for (const auto& extra : extras) rows.push_back(skipped(extra.path));
      // The path the user asked for should show that work was left undone. With extras A and B and
      // own file S, the rows are A, B and S; with extras A and S, S is not added again. Without
      // extras nothing was held back, so no row is added.
      const bool lists_own = std::ranges::any_of(extras, [&](const auto& e) { return e.path == unit.skill->path; });
      if (!extras.empty() && !lists_own) rows.push_back(skipped(unit.skill->path));
      continue;
    }
    auto removed = git::remove_skill_extras(self_writes, unit.folder);
    if (!removed) {
      // A failed removal does not set `restore_failed`: the remaining skills and the plain
      // deletions still go ahead.
      rows.push_back(failed(unit.skill->path, std::move(removed.error())));
      continue;
    }
    for (const RevertedPath& row : *removed) rows.push_back(done(row.path, row.kind));
  }

  for (const std::string& path : plan.deletes) {
    if (restore_failed) {
      rows.push_back(skipped(path));
      continue;
    }
    // No bytes means removal. The row carries the kind the helper reports instead of assuming that
    // a file was there to delete.
    auto removed = git::write_or_remove_repo_file(root, self_writes, path, std::nullopt);
    rows.push_back(removed ? done(path, *removed) : failed(path, std::move(removed.error())));
  }

  // Refusals are reported last and do not hold back deletions, as they never touch
  // `restore_failed`.
  for (const auto& [path, refusal] : plan.refused) rows.push_back(failed(path, refusal));
  return rows;
}

std::expected<std::vector<RevertedPath>, std::string> run_single_revert(const git::GitRunner& git,
                                                                        const std::filesystem::path& root,
                                                                        fs::self_writes::RecentSelfWrites& self_writes,
                                                                        std::string_view path) {
  auto commit = git::origin_main_commit(git, root);
  if (!commit) return std::unexpected(std::move(commit.error().message));
  // Two levels of result: the outer one fails when git does not answer, the inner one is empty
  // when origin/main does not resolve.
  if (!*commit) return std::unexpected(std::string(kOriginMainUnresolved));
  return revert_one_path(git, root, self_writes, **commit, path);
}

std::expected<BatchJobResult, std::string> run_revert_batch(const git::GitRunner& git,
                                                            const std::filesystem::path& root,
                                                            fs::self_writes::RecentSelfWrites& self_writes,
                                                            const std::vector<std::string>& paths) {
  auto commit = git::origin_main_commit(git, root);
  if (!commit) return std::unexpected(std::move(commit.error().message));
  // Here an unresolved origin/main is a successful result of its own type, so the caller can tell
  // it from a failure without comparing text.
  if (!*commit) return OriginMainUnresolved{};
  auto plan = plan_revert_batch(git, root, **commit, paths);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return apply_revert_plan(git, root, self_writes, **commit, *plan);
}

std::expected<std::vector<ArtifactId>, std::string> list_legacy_memories(const git::GitRunner& git,
                                                                         const std::filesystem::path& root) {
  auto commit = git::origin_main_commit(git, root);
  if (!commit) return std::unexpected(std::move(commit.error().message));
  if (!*commit) return std::vector<ArtifactId>{};  // never fetched: main holds nothing
  auto legacy = legacy_only(git, root, **commit);
  if (!legacy) return std::unexpected(std::move(legacy.error()));
  // Each path is built once and kept beside its id, instead of anew in every comparison. The order
  // differs from plain text order: a/b sorts before a-b because the component a is less than a-b,
  // while by bytes the hyphen would come before the slash.
  std::vector<std::pair<std::filesystem::path, ArtifactId>> keyed;
  for (const ArtifactId& id : *legacy) keyed.emplace_back(clone_scope::repository_path(id), id);
  // std::filesystem::path compares component by component.
  std::ranges::sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ArtifactId> sorted;
  for (auto& [path, id] : keyed) sorted.push_back(std::move(id));
  return sorted;
}

}  // namespace veltrix_lib::pr::revert
