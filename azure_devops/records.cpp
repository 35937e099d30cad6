/*
 * Describes how each Azure DevOps record maps to JSON keys, then decodes JSON values into those
 * records. The descriptors come first because a template must be specialized before any use that
 * would instantiate it. Pulls and identities are copied and their account name brought under one
 * key before decoding; a repository holds no account and is decoded as it is. The decoders share
 * no mutable state and report each failure as `unexpected_shape`.
 */
#include "azure_devops/records.hpp"

#include "azure_devops/client.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

namespace {
namespace devops = veltrix::azure_devops;
constexpr std::string_view kDevOpsModule = "veltrix::azure_devops";
}  // namespace

// The camel case rule ties `display_name` to the key "displayName". "providerDisplayName" is no
// field here: `fold_display_name` must have renamed it before this descriptor is applied.
template <>
inline const auto record_of<devops::Identity> = [] {
  using T = devops::Identity;
  return record("Identity", kDevOpsModule, doc(" An Azure DevOps account."), rename_all(camel_case), object_only,
                field("id", &T::id, " The account's identifier."),
                field("display_name", &T::display_name, " The account's display name."));
}();

template <>
inline const auto record_of<devops::PullRepository> = [] {
  using T = devops::PullRepository;
  return record("PullRepository", kDevOpsModule, doc(" The repository of a pull request or of its fork."),
                rename_all(camel_case), object_only, field("id", &T::id, " The repository's identifier."));
}();

// Two optionals are nested on the way to the fork's id: `Pull::fork_source` may be set while its
// `repository` is empty, so a reader has to test both.
template <>
inline const auto record_of<devops::PullForkSource> = [] {
  using T = devops::PullForkSource;
  return record("PullForkSource", kDevOpsModule, doc(" The fork that holds a pull request's source branch."),
                rename_all(camel_case), object_only,
                field("repository", &T::repository, " The fork's repository, when the server names it."));
}();

// Member names decide the keys, as `pull_request_id` is read from "pullRequestId". Renaming
// `created_by` would also part it from the literal "createdBy" that `decode_pull` looks up.
template <>
inline const auto record_of<devops::Pull> = [] {
  using T = devops::Pull;
  return record(
      "Pull", kDevOpsModule, doc(" An Azure DevOps pull request."), rename_all(camel_case), object_only,
      field("pull_request_id", &T::pull_request_id, " The pull request's number on the server."),
      field("title", &T::title, " The title."), field("description", &T::description, " The description."),
      field("status", &T::status, " The server's status: \"active\", \"completed\", \"abandoned\" ..."),
      field("source_ref_name", &T::source_ref_name, " The full name of the branch brought in."),
      field("target_ref_name", &T::target_ref_name, " The full name of the branch targeted."),
      field("creation_date", &T::creation_date, " The creation time as the server writes it."),
      field("closed_date", &T::closed_date, " When the pull request was closed."),
      field("merge_status", &T::merge_status, " The server's merge status: \"succeeded\", \"conflicts\" ..."),
      field("created_by", &T::created_by, " The account that opened the pull request."),
      field("repository", &T::repository, " The repository of the target branch."),
      field("fork_source", &T::fork_source, " The fork that holds the source branch."));
}();

template <>
inline const auto record_of<devops::Repository> = [] {
  using T = devops::Repository;
  return record("Repository", kDevOpsModule, doc(" An Azure DevOps Git repository."), rename_all(camel_case),
                object_only, field("id", &T::id, " The repository's identifier."),
                field("name", &T::name, " The repository's name."),
                field("default_branch", &T::default_branch, " The default branch as the server writes it."));
}();

}  // namespace veltrix::record

namespace veltrix::azure_devops {
namespace {

constexpr std::string_view kDisplayName = "displayName";
constexpr std::string_view kOtherDisplayName = "providerDisplayName";

// Servers name an account's display name under either key; one object may hold only
// one of them. Moves the other name to `displayName`; false when both are present.
bool fold_display_name(json::Value& identity) {
  // A value that is no object has nothing to fold; true leaves the verdict on it to the decoder.
  // The same holds for an object with neither name.
  if (!identity.is_object()) return true;
  json::Object& members = identity.as_object();
  json::Value* other = members.find(kOtherDisplayName);
  if (other == nullptr) return true;
  // Two names are refused even when their texts are equal, since nothing here says which one
  // should win.
  if (members.contains(kDisplayName)) return false;
  // The name is moved out before `erase`, which destroys the member `other` points to. So {"id":
  // "7", "providerDisplayName": "Build"} becomes {"id": "7", "displayName": "Build"}.
  json::Value name = std::move(*other);
  members.erase(kOtherDisplayName);
  members.insert(std::string(kDisplayName), std::move(name));
  return true;
}

// Replaces the decoder's own error type with `DevOpsError`, so that callers handle one kind of
// failure.
template <class T>
std::expected<T, DevOpsError> decode_as(const json::Value& value) {
  auto decoded = record::decode<T>(value);
  if (!decoded) return std::unexpected(unexpected_shape());
  return std::move(*decoded);
}

}  // namespace

// Works on a copy because the fold edits the object and `value` is the caller's. Only the object
// under "createdBy" is folded; when that key is missing, the pull goes on to the decoder
// unchanged.
std::expected<Pull, DevOpsError> decode_pull(const json::Value& value) {
  json::Value pull = value;
  if (pull.is_object()) {
    json::Value* author = pull.as_object().find("createdBy");
    if (author != nullptr && !fold_display_name(*author)) return std::unexpected(unexpected_shape());
  }
  return decode_as<Pull>(pull);
}

// Here the value itself is the account, so the fold applies to its top level and not to a member.
std::expected<Identity, DevOpsError> decode_identity(const json::Value& value) {
  json::Value identity = value;
  if (!fold_display_name(identity)) return std::unexpected(unexpected_shape());
  return decode_as<Identity>(identity);
}

std::expected<Repository, DevOpsError> decode_repository(const json::Value& value) {
  return decode_as<Repository>(value);
}

}  // namespace veltrix::azure_devops
