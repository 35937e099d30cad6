#pragma once
// The pull-request half of the Azure DevOps client: opening a pull request, labelling
// it, abandoning it, and the paths it changes. Writes touch only pull requests whose
// source is veltrix/<user>/<branch>. Once the handle's flag is raised, the next request
// fails with `cancelled`. Blocking.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "azure_devops/client.hpp"
#include "azure_devops/records.hpp"

namespace veltrix::azure_devops {

// The one label this application puts on pull requests.
inline constexpr std::string_view kNoAutoMergeLabel = "no-auto-merge";
inline constexpr std::string_view kFilePaginationText = "PR file pagination did not advance";
inline constexpr std::uint32_t kChangesPageSize = 100;
inline constexpr std::size_t kMaxChangeSkips = 1001;

struct DevOpsChangedFile {
  std::string path;       // repository-relative, no leading "/"
  std::string object_id;  // lower case; `kZeroObjectId` for a deletion without one
  bool deleted = false;   // also the old side of a rename
  friend bool operator==(const DevOpsChangedFile&, const DevOpsChangedFile&) = default;
};

// Opens a pull request from `source` (an owned branch) into `target` (any valid name).
std::expected<Pull, DevOpsError> create_devops_pull_request(const DevOpsHandle& handle, std::string_view title,
                                                            std::string_view description, std::string_view source,
                                                            std::string_view target);

// Any 2xx answer counts, an empty one too; what its JSON holds is not read.
std::expected<void, DevOpsError> add_devops_pull_request_label(const DevOpsHandle& handle, std::uint32_t number,
                                                               std::string_view label);

// Abandons pull request `number` when its source is an owned branch (else the guard's
// refusal; a source outside "refs/heads/" is `unexpected_shape`) and it is still
// "active" (else `conflict`); either refusal sends no PATCH. The source branch stays.
std::expected<void, DevOpsError> abandon_devops_pull_request(const DevOpsHandle& handle, std::uint32_t number);

// The files of the latest iteration against the base, in first-seen order, one record
// a path: an edit outranks a deletion of the same path and keeps its place; the old
// path of a rename is a deletion with the zero id; folders are left out. Pages of 100;
// a `nextSkip` that does not grow, repeats, or is the 1001st fails with the transport
// error `kFilePaginationText`. All or nothing.
std::expected<std::vector<DevOpsChangedFile>, DevOpsError> list_devops_pr_changes(const DevOpsHandle& handle,
                                                                                  std::uint32_t number);

}  // namespace veltrix::azure_devops
