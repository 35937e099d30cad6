/*
 * Creates, labels and abandons pull requests and lists the files one of them changes, through
 * `devops_request_json`. Creating and abandoning pass the source branch through
 * `guard_owned_branch` before the changing request goes out; abandoning must first read the pull
 * request to learn that branch. Listing picks the highest iteration id, then feeds that
 * iteration's pages into a `ChangeList`, which keeps one record a path. A failure at any page
 * discards what was collected, so callers never get a partial list.
 */
#include "azure_devops/pull_writes.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "azure_devops/branches.hpp"
#include "azure_devops/input_rules.hpp"
#include "azure_devops/reads.hpp"
#include "core/lower_case.hpp"

namespace veltrix::azure_devops {
namespace {

constexpr std::string_view kBranchRefPrefix = "refs/heads/";

std::string pull_url(const DevOpsHandle& handle, std::uint32_t number) {
  const std::string segments[] = {"pullrequests", std::to_string(number)};
  return repository_api_url(handle.origin, segments);
}

// The pointer refers into `value`, so it is usable only while that JSON value lives unchanged.
const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member_of(value, key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

// A member of any other kind, a string of digits included, counts as absent: `latest_iteration`
// then skips the entry and the paging loop takes it as the end.
std::optional<std::uint64_t> count_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member_of(value, key);
  if (found == nullptr || found->kind() != json::Value::Kind::unsigned_integer) return std::nullopt;
  return found->as_u64();
}

// Split at ", ": "delete, sourceRename" is a deletion, "edit, rename" is not.
bool is_deletion(const json::Value& entry) {
  const std::string* type = string_member(entry, "changeType");
  if (type == nullptr) return false;
  std::string_view rest = *type;
  while (true) {
    const std::size_t comma = rest.find(", ");
    // Whole words are compared, so "undelete" does not match. Without a further comma, `substr`
    // takes all that is left, which covers the last or only word.
    if (rest.substr(0, comma) == "delete") return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 2);
  }
}

// Leading slashes go first because the path rule refuses them: "/src/a.cpp" becomes "src/a.cpp",
// while "/" becomes empty and is refused.
std::expected<std::string, DevOpsError> repository_path(std::string_view listed) {
  while (listed.starts_with('/')) listed.remove_prefix(1);
  if (auto valid = validate_repository_path(listed); !valid) return std::unexpected(std::move(valid.error()));
  return std::string(listed);
}

// The latest iteration: the largest non-negative integer `id` of the list.
std::expected<std::uint64_t, DevOpsError> latest_iteration(const json::Value& answer) {
  auto iterations = value_array(answer);
  if (!iterations) return std::unexpected(std::move(iterations.error()));
  std::optional<std::uint64_t> latest;
  for (const json::Value& iteration : **iterations) {
    auto id = count_member(iteration, "id");
    // The order of the list does not matter: ids 1, 3, 2 give 3. Entries without a usable id are
    // passed over, and the answer fails only when none has one.
    if (id && (!latest || *id > *latest)) latest = id;
  }
  if (!latest) return std::unexpected(unexpected_shape());
  return *latest;
}

// Collects the records of one listing, one a path.
class ChangeList {
 public:
  // Adds `file` unless its path has a record; a deletion there gives way to an edit.
  void add(DevOpsChangedFile file) {
    // The key is copied from `file.path` before `file` is moved. Stored positions stay right
    // because records are only appended or replaced in place, never removed.
    auto [at, fresh] = index_.try_emplace(file.path, files_.size());
    if (fresh) {
      files_.push_back(std::move(file));
    } else if (files_[at->second].deleted && !file.deleted) {
      // Delete then edit of one path ends as the edit, and edit then delete keeps the edit, so
      // that outcome does not depend on listing order. Between two edits the first stays.
      files_[at->second] = std::move(file);
    }
  }

  // The old side of a rename, when its path has no record yet.
  void add_deleted(std::string path) {
    if (index_.contains(path)) return;
    add(DevOpsChangedFile{std::move(path), std::string(kZeroObjectId), true});
  }

  // Turns one change entry into a record for its own path and, where old paths are given, deletion
  // records for those.
  std::expected<void, DevOpsError> add_entry(const json::Value& entry) {
    const json::Value* item = member_of(entry, "item");
    if (item == nullptr || !item->is_object()) return std::unexpected(unexpected_shape());
    const json::Value* folder = member_of(*item, "isFolder");
    // Folders succeed without a record, before the path and id are looked at, so a folder entry
    // may lack both.
    if (folder != nullptr && folder->is_bool() && folder->as_bool()) return {};
    const bool deleted = is_deletion(entry);
    const std::string* source = string_member(entry, "originalPath");
    const std::string* listed = string_member(*item, "path");
    // A deletion may name its file only in `originalPath`. The loop below then meets the same path
    // again and adds nothing, since it has a record.
    if (listed == nullptr && deleted) listed = source;
    if (listed == nullptr) return std::unexpected(unexpected_shape());
    auto path = repository_path(*listed);
    if (!path) return std::unexpected(std::move(path.error()));
    std::string object_id;
    if (const std::string* id = string_member(*item, "objectId")) {
      // An id that is present must be well formed even for a deletion; only an absent one is
      // replaced by `kZeroObjectId`.
      if (auto valid = validate_object_id(*id); !valid) return std::unexpected(std::move(valid.error()));
      object_id = to_lower_ascii(*id);
    } else if (deleted) {
      object_id = kZeroObjectId;
    } else {
      return std::unexpected(unexpected_shape());
    }
    // The entry's own path is added before its old sides, so an old side equal to it changes
    // nothing. With path "/b" and originalPath "/a", the result is "b" with its id and "a" as
    // deleted; a later edit of "a" replaces that deletion.
    add(DevOpsChangedFile{std::move(*path), std::move(object_id), deleted});
    for (const std::string* old_side : {string_member(entry, "sourceServerItem"), source}) {
      if (old_side == nullptr) continue;
      auto old_path = repository_path(*old_side);
      if (!old_path) return std::unexpected(std::move(old_path.error()));
      add_deleted(std::move(*old_path));
    }
    return {};
  }

  // Call this last: `index_` keeps its positions although the records have been moved out.
  std::vector<DevOpsChangedFile> take() { return std::move(files_); }

 private:
  std::vector<DevOpsChangedFile> files_;
  std::unordered_map<std::string, std::size_t> index_;  // path -> position in `files_`
};

}  // namespace

std::expected<Pull, DevOpsError> create_devops_pull_request(const DevOpsHandle& handle, std::string_view title,
                                                            std::string_view description, std::string_view source,
                                                            std::string_view target) {
  // Both names are checked before anything is sent. The target needs only a valid name, not an
  // owned one, so a shared branch can be the target.
  if (auto owned = guard_owned_branch(source); !owned) return std::unexpected(std::move(owned.error()));
  if (auto valid = validate_branch_name(target); !valid) return std::unexpected(std::move(valid.error()));
  const json::Value body = json_object({{"description", description},
                                        {"sourceRefName", branch_ref_name(source)},
                                        {"targetRefName", branch_ref_name(target)},
                                        {"title", title}});
  const std::string segments[] = {"pullrequests"};
  auto answer = devops_request_json(handle, "POST", repository_api_url(handle.origin, segments), body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The server has accepted the POST by now, so a decoding error here does not mean that no pull
  // request was created.
  return decode_pull(answer->value);
}

std::expected<void, DevOpsError> add_devops_pull_request_label(const DevOpsHandle& handle, std::uint32_t number,
                                                               std::string_view label) {
  const std::string segments[] = {"pullrequests", std::to_string(number), "labels"};
  auto answer = devops_request_json(handle, "POST", repository_api_url(handle.origin, segments),
                                    json_object({{"name", label}}));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<void, DevOpsError> abandon_devops_pull_request(const DevOpsHandle& handle, std::uint32_t number) {
  auto pull = get_devops_pull_request(handle, number);
  if (!pull) return std::unexpected(std::move(pull.error()));
  // The guard expects a bare branch name: "refs/heads/veltrix/ann/fix" is cut to
  // "veltrix/ann/fix". A source ref outside "refs/heads/" has no such name and fails before the
  // cut.
  if (!pull->source_ref_name.starts_with(kBranchRefPrefix)) return std::unexpected(unexpected_shape());
  const std::string_view source = std::string_view(pull->source_ref_name).substr(kBranchRefPrefix.size());
  if (auto owned = guard_owned_branch(source); !owned) return owned;
  // Ownership is tested first, so a foreign branch is reported as such whatever the status. A pull
  // request that is no longer active gives a conflict without a PATCH.
  if (pull->status != "active") return std::unexpected(DevOpsError::of(DevOpsErrorKind::conflict));
  auto answer = devops_request_json(handle, "PATCH", pull_url(handle, number), json_object({{"status", "abandoned"}}));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<std::vector<DevOpsChangedFile>, DevOpsError> list_devops_pr_changes(const DevOpsHandle& handle,
                                                                                  std::uint32_t number) {
  const std::string number_text = std::to_string(number);
  const std::string iterations_segments[] = {"pullrequests", number_text, "iterations"};
  auto iterations = devops_request_json(handle, "GET", repository_api_url(handle.origin, iterations_segments));
  if (!iterations) return std::unexpected(std::move(iterations.error()));
  auto latest = latest_iteration(iterations->value);
  if (!latest) return std::unexpected(std::move(latest.error()));

  const std::string changes_segments[] = {"pullrequests", number_text, "iterations", std::to_string(*latest), "changes"};
  const std::string base = repository_api_url(handle.origin, changes_segments);
  const std::string top = std::to_string(kChangesPageSize);
  const DevOpsError stuck = DevOpsError::transport(std::string(kFilePaginationText));
  ChangeList files;
  std::unordered_set<std::uint64_t> seen_skips;
  std::uint64_t skip = 0;
  while (true) {
    // `base` is copied for each page, so the query pairs do not pile up. The temporary skip text
    // lives until the whole call expression ends, long enough for the view to it.
    auto page = devops_request_json(
        handle, "GET", with_query(base, {{"$compareTo", "0"}, {"$top", top}, {"$skip", std::to_string(skip)}}));
    if (!page) return std::unexpected(std::move(page.error()));
    const json::Value* entries = member_of(page->value, "changeEntries");
    if (entries == nullptr || !entries->is_array()) return std::unexpected(unexpected_shape());
    for (const json::Value& entry : entries->as_array()) {
      if (auto added = files.add_entry(entry); !added) return std::unexpected(std::move(added.error()));
    }
    const std::optional<std::uint64_t> next = count_member(page->value, "nextSkip");
    // A missing or zero `nextSkip` marks the last page; an empty page with a higher one continues.
    if (!next || *next == 0) return files.take();
    // Each skip must exceed the one before, so a server repeating 100 after 100 fails instead of
    // looping. The count includes the skip just inserted, so at most `kMaxChangeSkips` pages are
    // requested, the first included.
    if (*next <= skip || !seen_skips.insert(*next).second || seen_skips.size() >= kMaxChangeSkips) {
      return std::unexpected(stuck);
    }
    skip = *next;
  }
}

}  // namespace veltrix::azure_devops
