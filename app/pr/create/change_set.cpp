/*
 * Turns requested artifact changes into flat lists of file operations and renames. `plan_changes`
 * works in three passes: it resolves and checks every identity, then claims the delete and create
 * halves that form a rename, then sends each unclaimed change through `expand`. The `used` set
 * links the last two passes, so a claimed change is not expanded as well. The first failure ends
 * the plan with no partial result.
 */
#include "app/pr/create/change_set.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/support.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr::PrFileChangeDto;
using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;

struct Change {
  ArtifactId id;
  std::string key;  // the artifact's repository path
  PrFileOp operation;
};

// A null list, which a creation passes, contains nothing.
bool contains(const std::vector<std::string>* paths, const std::string& path) {
  return paths && std::ranges::find(*paths, path) != paths->end();
}

// A skill expands to many files, which one old and one new path could not describe; contexts are
// kept out of renames alongside them.
bool renames_as_delete_and_create(const ArtifactId& id) {
  return id.kind() == ArtifactKind::Context || id.kind() == ArtifactKind::Skill;
}

// The pull request's tracked paths inside the skill's folder: the scan deletes every
// given path that is not in the folder's working files.
std::optional<std::vector<std::string>> tracked_in_folder(const std::vector<std::string>* tracked,
                                                          const ArtifactId& skill) {
  // No list and an empty list stay distinct: nullopt says no pull request is being updated, while
  // an empty list says one is but tracks nothing here.
  if (!tracked) return std::nullopt;
  const auto folder = support::skill_repo_dir(skill);
  std::vector<std::string> inside;
  if (!folder) return inside;
  for (const std::string& path : *tracked) {
    if (path.starts_with(*folder)) inside.push_back(path);
  }
  return inside;
}

// A skill folder whose files could not be walked is a local file unread; main's listing
// or contents unanswered is git's failure.
PublicationError skill_scan_error(support::SkillScanFailure failure) {
  switch (failure.source) {
    case support::SkillScanFailure::Source::walk: return {PublicationError::Storage{std::move(failure.text)}};
    case support::SkillScanFailure::Source::git: return {PublicationError::Git{std::move(failure.text)}};
  }
  // Both sources return above. A new enumerator needs its own case, since reaching this line is
  // undefined behaviour.
  std::unreachable();
}

// The operations of one change that is not half of a rename.
std::unexpected<PublicationError> refusal(std::string text) {
  return std::unexpected(PublicationError{PublicationError::Validation{std::move(text)}});
}

// Appends to `out` in place. A memory may fall through to the single operation at the end, while a
// skill always returns from its own branch.
std::expected<void, PublicationError> expand(const git::GitRunner& git, const std::filesystem::path& data_root,
                                        const Change& change, const std::vector<std::string>* tracked,
                                        std::vector<ExpandedOp>& out) {
  if (change.id.kind() == ArtifactKind::Memory) {
    auto read = memory_legacy::read_legacy_memory_at_origin_main(git, data_root, change.id);
    if (!read) return std::unexpected(PublicationError{PublicationError::Git{std::move(read.error().message)}});
    const auto main_texts = std::move(*read);
    // The tracked test comes first and short-circuits the comparison: a path the pull request
    // already carries counts as different even when the local text equals main's, since the branch
    // may hold another text.
    const bool same_as_main =
        !contains(tracked, change.key) && clone_scope::matches_upstream_text(main_texts, data_root, change.id);
    auto pairs = tracked ? clone_scope::file_ops_for_update(data_root, change.id, change.operation, same_as_main,
                                                            main_texts, *tracked)
                         : clone_scope::file_ops_for_create(data_root, change.id, change.operation, same_as_main,
                                                            main_texts);
    if (!pairs) return refusal(std::move(pairs.error()));
    // The result has two layers: an error is a refusal, while an empty optional means there is no
    // special plan and the memory takes the plain route below. A present but empty list returns
    // here and adds no operation.
    if (*pairs) {
      for (auto& [path, operation] : **pairs) out.push_back({change.id, std::move(path), operation});
      return {};
    }
  }
  if (change.id.kind() == ArtifactKind::Skill) {
    // `change.operation` is not consulted for a skill; each file carries the operation the folder
    // scan gave it.
    const auto own_tracked = tracked_in_folder(tracked, change.id);
    auto files = support::skill_folder_file_ops(git, data_root, change.id, own_tracked);
    if (!files) return std::unexpected(skill_scan_error(std::move(files.error())));
    for (auto& file : *files) {
      out.push_back({change.id, std::move(file.relative_path), file.operation});
    }
    return {};
  }
  if (change.operation == PrFileOp::Delete) {
    if (auto refused = clone_scope::ensure_deletable_path(data_root, change.key)) return refusal(std::move(*refused));
  }
  out.push_back({change.id, change.key, change.operation});
  return {};
}

}  // namespace

std::expected<BucketChanges, PublicationError> plan_changes(const git::GitRunner& git,
                                                       const std::filesystem::path& data_root,
                                                       const std::vector<PrFileChangeDto>& file_changes,
                                                       const std::vector<std::string>* tracked,
                                                       const std::vector<RenamePair>& pairs) {
  // The identities come from the interface; none may name a path outside the data
  // folder before anything reads the disk or git.
  std::vector<Change> changes;
  changes.reserve(file_changes.size());
  for (const PrFileChangeDto& change : file_changes) {
    ArtifactId id = commands::artifact_id_from_dto(change.artifact_id);
    if (auto checked = id.checked_disk_path(data_root); !checked) return refusal(std::move(checked.error()));
    std::string key = clone_scope::repository_path(id);
    changes.push_back({std::move(id), std::move(key), change.operation});
  }
  // The keys view strings and the values point at elements inside `changes`, so that vector must
  // not grow or be reordered from here on. When two changes share a path, the index finds the
  // later one.
  std::map<std::string_view, const Change*> index;
  for (const Change& change : changes) index.insert_or_assign(change.key, &change);

  BucketChanges planned;
  std::set<std::string> used;
  for (const auto& [old_path, new_path] : pairs) {
    // A path joins one rename at most, and the order of `pairs` decides which. Once a.md to b.md
    // is claimed, a pair b.md to c.md is skipped.
    if (used.contains(old_path) || used.contains(new_path)) continue;
    const auto old_change = index.find(old_path);
    const auto new_change = index.find(new_path);
    if (old_change == index.end() || new_change == index.end()) continue;
    const Change& gone = *old_change->second;
    const Change& added = *new_change->second;
    // A pair is only a candidate; the requested operations must agree with it. Delete on the old
    // path and Create on the new one qualify, whereas Update on the new path leaves both changes
    // to the loop below.
    if (gone.operation != PrFileOp::Delete || added.operation != PrFileOp::Create) continue;
    if (renames_as_delete_and_create(gone.id) || renames_as_delete_and_create(added.id)) continue;
    planned.renames.push_back({gone.id, added.id, old_path, new_path});
    used.insert(old_path);
    used.insert(new_path);
  }
  for (const Change& change : changes) {
    if (used.contains(change.key)) continue;
    if (auto expanded = expand(git, data_root, change, tracked, planned.operations); !expanded) {
      return std::unexpected(std::move(expanded.error()));
    }
  }
  return planned;
}

std::expected<BucketChanges, PublicationError> plan_bucket_changes(const git::GitRunner& git,
                                                              const std::filesystem::path& data_root,
                                                              const ipc::dto::pr::PrBucketSpec& bucket,
                                                              const std::vector<RenamePair>& pairs) {
  // The null `tracked` selects the creation variant of the memory expansion and gives the skill
  // scan no tracked paths.
  return plan_changes(git, data_root, bucket.file_changes, nullptr, pairs);
}

}  // namespace veltrix_lib::pr::create
