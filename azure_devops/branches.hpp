#pragma once
// The branch-level half of the Azure DevOps client: a branch's tip, creating and
// deleting a branch, one commit that puts, deletes or renames a file, and the item and
// blob reads these need. Every write first passes `guard_owned_branch`, so only
// veltrix/<user>/<branch> is ever changed; the unguarded ref update and push are not
// offered outside this module. Each argument is checked before the first request that
// carries it. Nothing is rolled back: a failure stops at its step. Once the handle's
// flag is raised, the next request fails with `cancelled`. Blocking.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "azure_devops/client.hpp"
#include "core/json/value.hpp"

namespace veltrix::azure_devops {

// The old id of a ref creation and the new id of a ref deletion.
inline constexpr std::string_view kZeroObjectId = "0000000000000000000000000000000000000000";
inline constexpr std::string_view kRefPaginationText = "Ref pagination did not advance";
inline constexpr std::string_view kRefUpdateRejectedText = "Azure DevOps rejected the ref update";
inline constexpr std::string_view kExpectedFileText = "Expected a file, not a directory";
inline constexpr std::string_view kMissingGitIdentityText =
    "Configure the data repository's Git author and committer before publishing";
inline constexpr std::string_view kRenamePathsEqualText = "Rename paths must differ";
inline constexpr std::uint32_t kRefPageSize = 1000;
inline constexpr std::size_t kMaxRefTokens = 1000;

enum class VersionType { branch, commit };

struct DevOpsFile {
  std::string blob_id;  // lower case
  std::string bytes;
};

// The tip of `branch`, none when no ref has exactly its name. Pages of 1000 refs are
// read until a match or the last page; a continuation token seen before, or the
// thousandth, fails with the transport error `kRefPaginationText`.
std::expected<std::optional<std::string>, DevOpsError> find_devops_branch_tip(const DevOpsHandle& handle,
                                                                              std::string_view branch);

// Creates `branch` at `start_commit` (checked, sent as given).
std::expected<void, DevOpsError> create_devops_branch(const DevOpsHandle& handle, std::string_view branch,
                                                      std::string_view start_commit);

// Deletes `branch` at its current tip; a missing branch is `not_found`, with no update sent.
std::expected<void, DevOpsError> delete_devops_branch(const DevOpsHandle& handle, std::string_view branch);

// The item answer of `path` at `version`; anything but a blob is `kExpectedFileText`.
std::expected<json::Value, DevOpsError> get_devops_item(const DevOpsHandle& handle, std::string_view path,
                                                        std::string_view version, VersionType type);

// The blob id of `path` at `branch` and its bytes, read raw (never parsed).
std::expected<DevOpsFile, DevOpsError> read_devops_file_at_branch(const DevOpsHandle& handle, std::string_view path,
                                                                  std::string_view branch);

// Succeeds when `path` at `commit` is absent and no blob is expected, or is the
// expected blob (compared byte for byte with the server's lower-cased id); otherwise
// `conflict`. Other failures of the item read pass through.
std::expected<void, DevOpsError> check_devops_file_blob(const DevOpsHandle& handle, std::string_view path,
                                                        std::string_view commit,
                                                        std::optional<std::string_view> expected_blob);

// Removes `path` from `branch` in one commit, when its blob is `expected_blob`.
std::expected<void, DevOpsError> delete_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                    std::string_view path, std::string_view expected_blob,
                                                    std::string_view message);

// Adds `path` (no expected blob: it must be absent) or replaces it (its blob must be
// the expected one) on `branch` in one commit; the file's new blob id. The final read
// can fail after the push has landed; the caller's publication record settles that.
std::expected<std::string, DevOpsError> put_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                        std::string_view path, std::string_view content,
                                                        std::optional<std::string_view> expected_blob,
                                                        std::string_view message);

// One commit on `branch` over `base_commit` that deletes `old_path` (a file at the base)
// and adds `new_path` (absent at the base) with `content`; the new commit id.
std::expected<std::string, DevOpsError> rename_devops_file(const DevOpsHandle& handle, std::string_view branch,
                                                           std::string_view base_commit, std::string_view old_path,
                                                           std::string_view new_path, std::string_view content,
                                                           std::string_view message);

}  // namespace veltrix::azure_devops
