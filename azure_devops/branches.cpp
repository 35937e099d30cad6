/*
 * Reads and changes branches and files of a repository over the Azure DevOps REST API. A change
 * ends in either a ref update or a push of one commit. File changes run in a fixed order: guard
 * the branch name, settle on a commit, check the files at that commit, then push with the same
 * commit as the old id. That shared id ties the check to the write, because the server refuses a
 * push whose old id is no longer the branch tip. No state is kept between calls.
 */
#include "azure_devops/branches.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "azure_devops/input_rules.hpp"
#include "core/base64.hpp"
#include "platform/unicode.hpp"

namespace veltrix::azure_devops {
namespace {

// The service counts item paths from the root, so "docs/a.md" becomes "/docs/a.md". Pass the path
// without a leading slash, or it gets two.
std::string item_path(std::string_view path) { return "/" + std::string(path); }

std::string api_url(const DevOpsHandle& handle, std::initializer_list<std::string> segments) {
  const std::vector<std::string> list(segments);
  return repository_api_url(handle.origin, list);
}

std::unexpected<DevOpsError> failure(DevOpsErrorKind kind) { return std::unexpected(DevOpsError::of(kind)); }

std::unexpected<DevOpsError> refusal(std::string_view text) {
  return std::unexpected(DevOpsError::invalid_input(std::string(text)));
}

// A null flag means the call cannot be cancelled; the pointer test must come first, since load()
// goes through it.
bool raised(const CancelFlag& flag) { return flag && flag->load(); }

// Sorts a refused ref update by its updateStatus. Ids that no longer fit the branch become a
// conflict, which a caller can answer by reading the tip again; policy and permission refusals
// become forbidden. A status that is missing, not a string or not listed ends as invalid_input
// with a fixed text.
DevOpsError ref_update_error(const json::Value& update) {
  const json::Value* status = member_of(update, "updateStatus");
  const std::string_view text = status != nullptr && status->is_string() ? std::string_view(status->as_string()) : "";
  if (text == "staleOldObjectId" || text == "forcePushRequired") return DevOpsError::of(DevOpsErrorKind::conflict);
  if (text == "rejectedByPolicy" || text == "writePermissionRequired" || text == "createBranchPermissionRequired") {
    return DevOpsError::of(DevOpsErrorKind::forbidden);
  }
  return DevOpsError::invalid_input(std::string(kRefUpdateRejectedText));
}

// Unguarded: only the guarded writes below may call it.
std::expected<void, DevOpsError> update_devops_ref(const DevOpsHandle& handle, std::string_view branch,
                                                   std::string_view old_id, std::string_view new_id) {
  // The endpoint takes a list of updates. One is sent, so the first result is the one that counts
  // below.
  const json::Value body(json::Array{
      json_object({{"name", branch_ref_name(branch)}, {"newObjectId", new_id}, {"oldObjectId", old_id}})});
  auto answer = devops_request_json(handle, "POST", api_url(handle, {"refs"}), body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The result points into answer->value, so answer must stay in place until the last use of
  // updates.
  auto updates = value_array(answer->value);
  if (!updates) return std::unexpected(std::move(updates.error()));
  if ((*updates)->empty()) return std::unexpected(unexpected_shape());
  const json::Value& first = (*updates)->front();
  const json::Value* success = member_of(first, "success");
  // A 2xx answer can still carry a refused update, so this flag decides. One that is missing or
  // not a boolean counts as refused.
  if (success != nullptr && success->is_bool() && success->as_bool()) return {};
  return std::unexpected(ref_update_error(first));
}

bool has_identity_text(std::string_view text) { return !platform::trim_white_space(text).empty(); }

json::Value person(const std::string& name, const std::string& email) {
  return json_object({{"email", email}, {"name", name}});
}

enum class ChangeType { add, edit, remove };

// Builds one entry of a commit's change list. Only add and edit use content, so a removal may
// leave it out. It travels as base64 because a JSON string cannot hold arbitrary bytes: "hi" is
// sent as "aGk=".
json::Value change(ChangeType type, std::string_view path, std::string_view content = {}) {
  const json::Value item = json_object({{"path", item_path(path)}});
  switch (type) {
    case ChangeType::remove: return json_object({{"changeType", "delete"}, {"item", item}});
    case ChangeType::add:
    case ChangeType::edit:
      return json_object({{"changeType", type == ChangeType::add ? "add" : "edit"},
                     {"item", item},
                     {"newContent", json_object({{"content", base64_encode(content)}, {"contentType", "base64encoded"}})}});
  }
  // Each enumerator returns above. A new one needs its own case, since reaching this line is
  // undefined behaviour.
  std::unreachable();
}

// Unguarded: only the guarded writes below may call it. The new commit id.
std::expected<std::string, DevOpsError> push_devops_commit(const DevOpsHandle& handle, std::string_view branch,
                                                           std::string_view old_id, std::string_view message,
                                                           json::Array changes) {
  // All four fields must hold more than white space. The test runs before the body is built, so an
  // incomplete identity costs no push request and leaves the branch as it was.
  const auto& identity = handle.git_identity;
  if (!identity || !has_identity_text(identity->author_name) || !has_identity_text(identity->author_email) ||
      !has_identity_text(identity->committer_name) || !has_identity_text(identity->committer_email)) {
    return refusal(kMissingGitIdentityText);
  }
  const json::Value commit = json_object({{"author", person(identity->author_name, identity->author_email)},
                                     {"changes", json::Value(std::move(changes))},
                                     {"comment", message},
                                     {"committer", person(identity->committer_name, identity->committer_email)}});
  // A push names only the old id; the server makes the new one.
  const json::Value body = json_object({{"commits", json::Array{commit}},
                                   {"refUpdates", json::Array{json_object({{"name", branch_ref_name(branch)}, {"oldObjectId", old_id}})}}});
  auto answer = devops_request_json(handle, "POST", api_url(handle, {"pushes"}), body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  const json::Value* commits = member_of(answer->value, "commits");
  if (commits == nullptr || !commits->is_array() || commits->as_array().empty()) {
    return std::unexpected(unexpected_shape());
  }
  // One commit was sent, so the first entry of the answer is the new one.
  return read_object_id(commits->as_array().front(), "commitId");
}

// The tip of a branch that must exist.
std::expected<std::string, DevOpsError> existing_tip(const DevOpsHandle& handle, std::string_view branch) {
  // A failed look-up keeps its error and an empty optional becomes not_found, so callers can use a
  // successful result as an old id without a further test.
  auto tip = find_devops_branch_tip(handle, branch);
  if (!tip) return std::unexpected(std::move(tip.error()));
  if (!*tip) return failure(DevOpsErrorKind::not_found);
  return std::move(**tip);
}

std::string_view version_type_text(VersionType type) {
  switch (type) {
    case VersionType::branch: return "branch";
    case VersionType::commit: return "commit";
  }
  std::unreachable();
}

}  // namespace

std::expected<std::optional<std::string>, DevOpsError> find_devops_branch_tip(const DevOpsHandle& handle,
                                                                              std::string_view branch) {
  if (auto valid = validate_branch_name(branch); !valid) return std::unexpected(std::move(valid.error()));
  const std::string wanted = branch_ref_name(branch);
  // The server matches this filter as a prefix: a search for "veltrix/a/x" can also return
  // "veltrix/a/x2". That is why names are compared in full with wanted below.
  const std::string filter = "heads/" + std::string(branch);
  const std::string top = std::to_string(kRefPageSize);
  const std::string base = api_url(handle, {"refs"});
  std::unordered_set<std::string> seen;
  std::optional<std::string> token;
  while (true) {
    // Each turn starts again from base; extending the previous URL would pile up continuationToken
    // pairs.
    std::string url = with_query(base, {{"filter", filter}, {"$top", top}});
    if (token) url = with_query(std::move(url), {{"continuationToken", *token}});
    auto answer = devops_request_json(handle, "GET", std::move(url));
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto refs = value_array(answer->value);
    if (!refs) return std::unexpected(std::move(refs.error()));
    for (const json::Value& ref : **refs) {
      const json::Value* name = member_of(ref, "name");
      // An entry without a string name is passed over and does not fail the page. Once the name
      // matches, an unreadable objectId does fail the look-up.
      if (name == nullptr || !name->is_string() || name->as_string() != wanted) continue;
      auto tip = read_object_id(ref, "objectId");
      if (!tip) return std::unexpected(std::move(tip.error()));
      return std::move(*tip);
    }
    // No token marks the last page, so the branch was not found: an empty optional, not an error.
    if (!answer->continuation_token) return std::nullopt;
    // insert reports false for a token already followed, which would otherwise loop for ever. The
    // size limit ends a run of tokens that keep changing: the first page and 999 followed tokens
    // make 1000 requests, and the thousandth distinct token fails.
    const bool fresh = seen.insert(*answer->continuation_token).second;
    if (!fresh || seen.size() >= kMaxRefTokens) {
      return std::unexpected(DevOpsError::transport(std::string(kRefPaginationText)));
    }
    // Moved only now, after insert has copied the text that later turns compare against.
    token = std::move(answer->continuation_token);
  }
}

std::expected<void, DevOpsError> create_devops_branch(const DevOpsHandle& handle, std::string_view branch,
                                                      std::string_view start_commit) {
  // The guard runs first, so a branch it refuses is reported as such even when start_commit is
  // malformed too.
  if (auto owned = guard_owned_branch(branch); !owned) return owned;
  if (auto valid = validate_object_id(start_commit); !valid) return valid;
  return update_devops_ref(handle, branch, kZeroObjectId, start_commit);
}

std::expected<void, DevOpsError> delete_devops_branch(const DevOpsHandle& handle, std::string_view branch) {
  if (auto owned = guard_owned_branch(branch); !owned) return owned;
  // The tip serves as the old id of the update. If a push lands between the two requests, that id
  // is stale and the server refuses the deletion, so the new commits are not dropped unseen.
  auto tip = existing_tip(handle, branch);
  if (!tip) return std::unexpected(std::move(tip.error()));
  return update_devops_ref(handle, branch, *tip, kZeroObjectId);
}

std::expected<json::Value, DevOpsError> get_devops_item(const DevOpsHandle& handle, std::string_view path,
                                                        std::string_view version, VersionType type) {
  // Only the path is checked here. version goes into the query as given, so callers must check it
  // first, as read_devops_file_at_branch does with its branch.
  if (auto valid = validate_repository_path(path); !valid) return std::unexpected(std::move(valid.error()));
  const std::string url = with_query(api_url(handle, {"items"}), {{"path", item_path(path)},
                                                                  {"versionDescriptor.version", version},
                                                                  {"versionDescriptor.versionType", version_type_text(type)},
                                                                  {"$format", "json"}});
  auto answer = devops_request_json(handle, "GET", url);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A directory has an item as well, so a successful answer does not yet prove a file. A missing
  // type is refused too.
  const json::Value* kind = member_of(answer->value, "gitObjectType");
  if (kind == nullptr || !kind->is_string() || kind->as_string() != "blob") return refusal(kExpectedFileText);
  return std::move(answer->value);
}

std::expected<DevOpsFile, DevOpsError> read_devops_file_at_branch(const DevOpsHandle& handle, std::string_view path,
                                                                  std::string_view branch) {
  if (auto valid = validate_branch_name(branch); !valid) return std::unexpected(std::move(valid.error()));
  auto item = get_devops_item(handle, path, branch, VersionType::branch);
  if (!item) return std::unexpected(std::move(item.error()));
  // A blob id names fixed content, so fetching by it keeps id and bytes a matching pair even if
  // the branch moves between the two requests.
  auto blob_id = read_object_id(*item, "objectId");
  if (!blob_id) return std::unexpected(std::move(blob_id.error()));
  // The bytes are the file itself: they skip the JSON layer, which would parse them.
  const std::string url =
      with_query(api_url(handle, {"blobs", *blob_id}), {{"$format", "octetStream"}, {"api-version", "7.0"}});
  // This request does not pass through devops_request_json, so its steps are repeated here: the
  // URL already carries api-version, and the flag is tested on both sides of the send. A cancel
  // raised during the wait wins over the response, be it a success or an error.
  if (raised(handle.cancel)) return failure(DevOpsErrorKind::cancelled);
  auto response = devops_send_request(*handle.client, "GET", url);
  if (raised(handle.cancel)) return failure(DevOpsErrorKind::cancelled);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status < 200 || response->status > 299) return std::unexpected(status_error(response->status));
  return DevOpsFile{std::move(*blob_id), std::move(response->body)};
}

std::expected<void, DevOpsError> check_devops_file_blob(const DevOpsHandle& handle, std::string_view path,
                                                        std::string_view commit,
                                                        std::optional<std::string_view> expected_blob) {
  auto item = get_devops_item(handle, path, commit, VersionType::commit);
  if (!item) {
    // not_found is the one failure with a meaning here: the path is absent at the commit. That is
    // right when no blob is expected and a conflict when one is. A directory at the path fails
    // with kExpectedFileText and passes through.
    if (item.error().kind != DevOpsErrorKind::not_found) return std::unexpected(std::move(item.error()));
    if (expected_blob) return failure(DevOpsErrorKind::conflict);
    return {};
  }
  auto blob_id = read_object_id(*item, "objectId");
  if (!blob_id) return std::unexpected(std::move(blob_id.error()));
  // A file exists at this point, so expecting none is a conflict as well. Testing the optional
  // first keeps it from being dereferenced while empty.
  if (!expected_blob || *blob_id != *expected_blob) return failure(DevOpsErrorKind::conflict);
  return {};
}

std::expected<void, DevOpsError> delete_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                    std::string_view path, std::string_view expected_blob,
                                                    std::string_view message) {
  if (auto owned = guard_owned_branch(branch); !owned) return owned;
  auto tip = existing_tip(handle, branch);
  if (!tip) return std::unexpected(std::move(tip.error()));
  // The check reads at the tip commit, not at the branch name, and the push names the same tip as
  // its old id. A commit that lands in between makes the push fail, so a version the caller has
  // not seen is not deleted.
  if (auto current = check_devops_file_blob(handle, path, *tip, expected_blob); !current) return current;
  auto pushed = push_devops_commit(handle, branch, *tip, message, json::Array{change(ChangeType::remove, path)});
  if (!pushed) return std::unexpected(std::move(pushed.error()));
  return {};
}

std::expected<std::string, DevOpsError> put_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                        std::string_view path, std::string_view content,
                                                        std::optional<std::string_view> expected_blob,
                                                        std::string_view message) {
  if (auto owned = guard_owned_branch(branch); !owned) return std::unexpected(std::move(owned.error()));
  auto tip = existing_tip(handle, branch);
  if (!tip) return std::unexpected(std::move(tip.error()));
  if (auto current = check_devops_file_blob(handle, path, *tip, expected_blob); !current) {
    return std::unexpected(std::move(current.error()));
  }
  // The check above has settled which case holds at the tip: with no expected blob the path is
  // absent and gets added, otherwise it holds that blob and gets edited.
  const ChangeType type = expected_blob ? ChangeType::edit : ChangeType::add;
  auto commit = push_devops_commit(handle, branch, *tip, message, json::Array{change(type, path, content)});
  if (!commit) return std::unexpected(std::move(commit.error()));
  // The push returns a commit id, not a blob id, so the file is read back. Reading at the new
  // commit, not at the branch, keeps a later push from changing the answer.
  auto item = get_devops_item(handle, path, *commit, VersionType::commit);
  if (!item) return std::unexpected(std::move(item.error()));
  return read_object_id(*item, "objectId");
}

std::expected<std::string, DevOpsError> rename_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                           std::string_view base_commit, std::string_view old_path,
                                                           std::string_view new_path, std::string_view content,
                                                           std::string_view message) {
  if (auto owned = guard_owned_branch(branch); !owned) return std::unexpected(std::move(owned.error()));
  if (auto valid = validate_object_id(base_commit); !valid) return std::unexpected(std::move(valid.error()));
  // Equal paths would put a delete and an add of one path into the same commit. The comparison is
  // by bytes, so "a.md" and "A.md" count as different.
  if (old_path == new_path) return refusal(kRenamePathsEqualText);
  // Besides proving that the old path is a file, success shows that base_commit resolves, so a
  // not_found for new_path below concerns the path. The old text is not carried over: the new file
  // gets the caller's content.
  if (auto old_file = get_devops_item(handle, old_path, base_commit, VersionType::commit); !old_file) {
    return std::unexpected(std::move(old_file.error()));
  }
  if (auto absent = check_devops_file_blob(handle, new_path, base_commit, std::nullopt); !absent) {
    return std::unexpected(std::move(absent.error()));
  }
  // No tip is read: base_commit is the old id, so a branch that has moved past it makes the server
  // refuse the push. With both changes in one commit, no reader sees both files or neither.
  return push_devops_commit(handle, branch, base_commit, message,
                            json::Array{change(ChangeType::remove, old_path), change(ChangeType::add, new_path, content)});
}

}  // namespace veltrix::azure_devops
