/*
 * Runs the single Azure DevOps operations behind the pull-request code, each as a plain blocking
 * function. A job builds its own handle from the shared connection and the caller's cancel flag,
 * calls the library, and passes the result through `converted`, so that only `GhError` leaves.
 * Jobs that return records then reshape them with the functions of the mapping header. No state is
 * kept between jobs; the connection is only read. The reference and the string views are borrowed,
 * so whoever runs a job must keep the connection and the texts alive until it returns.
 */
#include "app/pr/azure/jobs.hpp"

#include "app/pr/attribution_scope.hpp"
#include "app/pr/azure/mapping.hpp"
#include "azure_devops/branches.hpp"
#include "azure_devops/input_rules.hpp"
#include "azure_devops/pull_writes.hpp"
#include "azure_devops/reads.hpp"
#include "core/base64.hpp"

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
using client::GhError;

// Moves the value through unchanged and swaps only the error type. T may itself be an optional, in
// which case an empty optional stays a success.
template <class T>
std::expected<T, GhError> converted(std::expected<T, devops::DevOpsError> result) {
  if (!result) return std::unexpected(devops_error_to_gh_error(std::move(result.error())));
  return std::move(*result);
}

// Needed beside the template because a void result has no value to move out. Overload resolution
// prefers this non-template for `expected<void, DevOpsError>`.
std::expected<void, GhError> converted(std::expected<void, devops::DevOpsError> result) {
  if (!result) return std::unexpected(devops_error_to_gh_error(std::move(result.error())));
  return {};
}

}  // namespace

std::expected<std::vector<client::GhPull>, GhError> devops_open_pulls_job(const DevOpsConnection& connection,
                                                                          CancelFlag cancel) {
  // The flag moves into the handle, which is the only thing the library call receives, so a cancel
  // can reach the operation only through it.
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto pulls = converted(devops::list_devops_pull_requests(handle));
  if (!pulls) return std::unexpected(std::move(pulls.error()));
  // The handle is passed along for its origin, from which each pull request's web address is
  // built.
  return pulls_to_gh_pulls(handle, std::move(*pulls));
}

std::expected<std::vector<client::GhPull>, GhError> devops_branch_pulls_job(const DevOpsConnection& connection,
                                                                            CancelFlag cancel,
                                                                            const std::string& branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // An empty list is a success here: it reaches the caller as an empty vector, not as `NotFound`.
  auto pulls = converted(devops::list_devops_branch_pull_requests(handle, branch));
  if (!pulls) return std::unexpected(std::move(pulls.error()));
  return pulls_to_gh_pulls(handle, std::move(*pulls));
}

std::expected<client::GhPull, GhError> devops_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                       std::uint32_t number) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto pull = converted(devops::get_devops_pull_request(handle, number));
  if (!pull) return std::unexpected(std::move(pull.error()));
  // A single pull request needs only the origin, not the whole handle, and is moved because the
  // mapping takes its strings over.
  return pull_to_gh_pull(handle.origin, std::move(*pull));
}

std::expected<client::AuthenticatedUser, GhError> devops_account_job(const DevOpsConnection& connection,
                                                                     CancelFlag cancel) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto identity = converted(devops::fetch_authenticated_user(handle));
  if (!identity) return std::unexpected(std::move(identity.error()));
  // An account the server accepts but whose id is no UUID is no account of ours.
  if (!attribution_scope::canonical_devops_id(identity->id)) {
    // Built as a library error and then converted, so the caller gets the same `Auth` kind and
    // display text as for a token the server itself refused. Checking before the repository read
    // also spares that request.
    return std::unexpected(devops_error_to_gh_error(devops::DevOpsError::of(devops::DevOpsErrorKind::rejected_token)));
  }
  // Only the success of this read matters; the record is dropped. An account that can sign in but
  // cannot read the repository therefore ends with the read's error, for example `AccessDenied`
  // for a forbidden one.
  auto repository = converted(devops::fetch_repository(handle));
  if (!repository) return std::unexpected(std::move(repository.error()));
  return client::AuthenticatedUser{devops_account_user(*identity), {}};
}

std::expected<repository::AccessResult, GhError> devops_repository_access_job(const DevOpsConnection& connection,
                                                                              CancelFlag cancel) {
  // Makes the same two reads as the account job, in the same order, but keeps both records. If the
  // account cannot be read, the repository is not asked for.
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto identity = converted(devops::fetch_authenticated_user(handle));
  if (!identity) return std::unexpected(std::move(identity.error()));
  auto repository = converted(devops::fetch_repository(handle));
  if (!repository) return std::unexpected(std::move(repository.error()));
  // Both records are given up to the check, whose refusal is a library error like that of a failed
  // read and is converted the same way.
  return converted(repository::validate_provider_ids(std::move(*identity), std::move(*repository)));
}

std::expected<std::optional<std::string>, GhError> devops_branch_tip_job(const DevOpsConnection& connection,
                                                                         CancelFlag cancel, std::string_view branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // Three outcomes stay apart: an error when the lookup failed, an empty optional when the branch
  // is absent, and the tip's commit id otherwise.
  return converted(devops::find_devops_branch_tip(handle, branch));
}

std::expected<void, GhError> devops_create_branch_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                      std::string_view branch, std::string_view start_commit) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // The start commit is handed on as text without a check in this job; a refusal comes back as a
  // converted error.
  return converted(devops::create_devops_branch(handle, branch, start_commit));
}

std::expected<void, GhError> devops_delete_branch_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                      std::string_view branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  return converted(devops::delete_devops_branch(handle, branch));
}

std::expected<client::GhContentsFile, GhError> devops_contents_sha_job(const DevOpsConnection& connection,
                                                                       CancelFlag cancel, std::string_view path,
                                                                       std::string_view branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // The name is checked here, before the item is requested, so a malformed one ends as a
  // validation failure without that request. The jobs that read a file at a branch hand the name
  // straight to their library call instead.
  if (auto valid = devops::validate_branch_name(branch); !valid) return std::unexpected(devops_error_to_gh_error(valid.error()));
  auto item = converted(devops::get_devops_item(handle, path, branch, devops::VersionType::branch));
  if (!item) return std::unexpected(std::move(item.error()));
  // The id is taken from the item's `objectId`, and failing to read it ends the job just as a
  // failed request does. The file's bytes are not fetched, which makes this the lighter choice
  // when only the blob id is needed.
  auto blob_id = converted(devops::read_object_id(*item, "objectId"));
  if (!blob_id) return std::unexpected(std::move(blob_id.error()));
  return client::GhContentsFile{std::move(*blob_id)};
}

std::expected<client::GhContentsFileWithBody, GhError> devops_contents_at_ref_job(const DevOpsConnection& connection,
                                                                                  CancelFlag cancel,
                                                                                  std::string_view path,
                                                                                  std::string_view branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto file = converted(devops::read_devops_file_at_branch(handle, path, branch));
  if (!file) return std::unexpected(std::move(file.error()));
  // The encoding name must match what was done to the bytes: a file holding the single byte "a"
  // becomes "YQ==" with "base64" beside it. An empty file gives an empty text with the same
  // encoding name.
  return client::GhContentsFileWithBody{std::move(file->blob_id), veltrix::base64_encode(file->bytes), "base64"};
}

std::expected<std::string, GhError> devops_file_bytes_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                          std::string_view path, std::string_view branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto file = converted(devops::read_devops_file_at_branch(handle, path, branch));
  if (!file) return std::unexpected(std::move(file.error()));
  // The string is a byte container here, not text: it may hold zero bytes, so callers must go by
  // its size. The explicit move is needed because a member of a local is not moved implicitly on
  // return.
  return std::move(file->bytes);
}

std::expected<std::string, GhError> devops_put_contents_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                            std::string_view branch, std::string_view path,
                                                            std::string_view content,
                                                            std::optional<std::string_view> expected_blob,
                                                            std::string_view message) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // The expected blob is optional for a put and is passed on as it came, so the caller decides
  // whether to name one. The delete below takes it as a plain value and so cannot be called
  // without one.
  return converted(devops::put_devops_file(handle, branch, path, content, expected_blob, message));
}

std::expected<void, GhError> devops_delete_contents_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                        std::string_view branch, std::string_view path,
                                                        std::string_view expected_blob, std::string_view message) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  return converted(devops::delete_devops_file(handle, branch, path, expected_blob, message));
}

std::expected<std::string, GhError> devops_rename_commit_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                             std::string_view branch, std::string_view base_commit,
                                                             std::string_view old_path, std::string_view new_path,
                                                             std::string_view content, std::string_view message) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // The arguments are several views of the same type, so a swapped pair compiles without
  // complaint. The order is branch, base commit, old path, new path, content, message.
  return converted(devops::rename_devops_file(handle, branch, base_commit, old_path, new_path, content, message));
}

std::expected<client::GhPull, GhError> devops_create_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                              std::string_view title, std::string_view description,
                                                              std::string_view source, std::string_view target) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // Title and description come first, then source and target. All four are string views, so the
  // compiler does not catch a mix-up.
  auto pull = converted(devops::create_devops_pull_request(handle, title, description, source, target));
  if (!pull) return std::unexpected(std::move(pull.error()));
  return pull_to_gh_pull(handle.origin, std::move(*pull));
}

std::expected<void, GhError> devops_label_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                   std::uint32_t number) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // The label is fixed here, so callers choose only the pull request and cannot attach another
  // one.
  return converted(devops::add_devops_pull_request_label(handle, number, devops::kNoAutoMergeLabel));
}

std::expected<std::vector<client::GhPullFile>, GhError> devops_pull_files_job(const DevOpsConnection& connection,
                                                                              CancelFlag cancel, std::uint32_t number) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto files = converted(devops::list_devops_pr_changes(handle, number));
  if (!files) return std::unexpected(std::move(files.error()));
  // The mapping needs no origin, since a changed file carries no web address.
  return devops_changes_to_pull_files(std::move(*files));
}

std::expected<void, GhError> devops_abandon_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                     std::uint32_t number) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  // Success carries no record; a caller that wants the pull request's new state has to read it
  // again with `devops_pull_job`.
  return converted(devops::abandon_devops_pull_request(handle, number));
}

}  // namespace veltrix_lib::pr::azure
