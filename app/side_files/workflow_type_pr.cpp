// The type files in the pull-request flow: the push-blocked test, the status rows and
// the push operation (declared in workflow_type.hpp).
#include <set>
#include <utility>

#include "app/side_files/status.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/data/contexts.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "core/json/reader.hpp"
#include "core/model/artifact_id.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::workflow_type {

// Tests a context's type file as it stands in the working tree, joins the answer with git's
// comparison against main, and turns both into rows or a push operation. One blocked test feeds it
// all: the row carries its result, the listing uses it to find contexts to show, and the push
// turns it into a refusal. Nothing is kept between calls, so a blocked file is read once to choose
// its context and again to build its row.
bool workflow_type_push_blocked(const std::filesystem::path& data_root, std::string_view relative) {
  if (data_root.empty()) return false;
  auto bytes = data_files::read(data_root, relative);
  // An absent file ends here as well, so this test does not hold back a removal.
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return false;
  // Either test is enough to block: a text cut short, such as `{"id": "a"`, holds no conflict
  // region and is caught by the parse below.
  if (git::count_conflict_markers(*bytes) > 0) return true;
  // Any JSON value, read as the default reader reads it: a repeated key is still JSON
  // here, while the type file's own reader refuses it.
  return !veltrix::json::parse(*bytes).has_value();
}

std::expected<WorkflowTypePrStatusDto, std::string> workflow_type_file_status(const git::GitRunner& git,
                                                                              const std::filesystem::path& data_root,
                                                                              std::string_view slug,
                                                                              std::optional<std::uint32_t> in_pr) {
  const std::string relative = workflow_type_relative_path(slug);
  auto status = root_sidecar_status(git, data_root, relative, in_pr, workflow_type_push_blocked(data_root, relative));
  if (!status) return std::unexpected(std::move(status.error()));
  return WorkflowTypePrStatusDto{std::string(slug),          relative,
                                 status->divergent_from_main, status->operation,
                                 status->blocked_invalid,    status->in_pr};
}

std::expected<std::vector<WorkflowTypePrStatusDto>, std::string> workflow_types_pr_status_inner(
    const git::GitRunner& git, const std::filesystem::path& data_root, const std::vector<std::string>& ahead,
    const veltrix_lib::pr::pr_state::FilePrStates& records) {
  if (data_root.empty()) return std::vector<WorkflowTypePrStatusDto>{};
  // The set gives the rows their slug order and merges the two sources: a context both ahead and
  // blocked gets one row.
  std::set<std::string> slugs;
  for (const std::string& path : ahead) {
    if (auto slug = context_slug_of_sidecar_path(path, kFileName)) slugs.insert(std::move(*slug));
  }
  // A context missed here would hide a broken file from the status.
  auto named = data_folder::read_named_context_slugs(data_root);
  if (!named) return std::unexpected(std::move(named.error()));
  for (const std::string& slug : *named) {
    if (workflow_type_push_blocked(data_root, workflow_type_relative_path(slug))) slugs.insert(slug);
  }
  std::vector<WorkflowTypePrStatusDto> rows;
  for (const std::string& slug : slugs) {
    std::optional<std::uint32_t> in_pr;
    // Records are keyed by the same data-relative path that git is asked about; without a record
    // the row simply has no pull request.
    if (auto record = records.find(workflow_type_relative_path(slug)); record != records.end()) {
      in_pr = record->second.pending_pr;
    }
    auto row = workflow_type_file_status(git, data_root, slug, in_pr);
    if (!row) return std::unexpected(std::move(row.error()));
    // Being in `ahead` only makes a context a candidate: if its file equals main again and is not
    // blocked, it gets no row.
    if (row->divergent_from_main || row->blocked_invalid) rows.push_back(std::move(*row));
  }
  return rows;
}

// Failure has two layers: a refusal of this file is a `PushOperation` holding an error, while a
// status that could not be had is the outer error. A caller that tests only the outer layer would
// take a refusal for an operation.
std::expected<PushOperation, std::string> workflow_type_push_op(const git::GitRunner& git,
                                                                               const std::filesystem::path& data_root,
                                                                               std::string_view slug) {
  // The slug comes with a pull-request request; a ".." would name a file outside `contexts`.
  if (!veltrix::model::is_single_path_component(slug)) {
    return PushOperation(std::unexpect, "context " + std::string(slug) + " does not exist");
  }
  // No pull request is passed because only the operation and the blocked flag are used below.
  const auto status = workflow_type_file_status(git, data_root, slug, std::nullopt);
  if (!status) return std::unexpected(status.error());
  if (status->blocked_invalid) {
    return PushOperation(std::unexpect, "The workflow type of " + std::string(slug) +
                                            " has conflict markers or is not valid JSON — resolve it before pushing.");
  }
  return PushOperation(status->operation);
}

}  // namespace veltrix_lib::commands::workflow_type
