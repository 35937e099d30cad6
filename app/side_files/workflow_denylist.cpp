/*
 * Saves the workflow-type denylist and decides whether its working-tree file may be pushed. The
 * save hands the parser, validator, merge step and writer to side_files::guarded_save as
 * callbacks. The publish check chains denylist_push_blocked into denylist_pr_status and that into
 * push_operation, with the same parser and validator as the save. The two commands at the end only
 * add the workspace lock around the read and the write.
 */
#include "app/side_files/workflow_denylist.hpp"

#include <utility>

#include "app/side_files/files.hpp"
#include "app/side_files/status.hpp"
#include "core/workflow_denylist.hpp"

namespace veltrix_lib::commands::workflow_denylist {
namespace {

namespace core = veltrix::workflow_denylist;

constexpr std::string_view kRefusal =
    "The workflow-type denylist has conflict markers or does not validate — resolve it before pushing.";

}  // namespace

std::expected<SaveWorkflowDenylistOutcome, std::string> write_denylist(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<std::string>& blocked, const std::optional<std::string>& expected_hash) {
  auto outcome = side_files::guarded_save<core::WorkflowDenylist>(
      data_root, core::kFileName, expected_hash, core::parse,
      [&](const std::optional<core::WorkflowDenylist>& previous) {
        // Only `blocked` comes from the caller. With no previous document, `extra` starts empty;
        // otherwise the unknown keys are carried over, or a save would drop them.
        return core::WorkflowDenylist{blocked, previous ? previous->extra : veltrix::model::Extra{}};
      },
      core::validate_blocked,
      [&](const core::WorkflowDenylist& document) -> std::expected<side_files::Saved, std::string> {
        // Serializing can fail too, and then nothing reaches write_side_file, so the file on disk
        // stays as it was.
        auto text = core::to_yaml(document);
        if (!text) return std::unexpected(text.error().message());
        return side_files::write_side_file(data_root, core::kFileName, self_writes, *text);
      });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return side_files::to_outcome_record<SaveWorkflowDenylistOutcome>(std::move(*outcome));
}

bool denylist_push_blocked(const std::filesystem::path& data_root) {
  // The lambda captures nothing, as it must to convert to the plain function pointer of
  // root_sidecar_push_blocked. A failed parse short-circuits, so validate_blocked gets a real
  // document.
  return root_sidecar_push_blocked(data_root, core::kFileName, [](std::string_view text) {
    auto document = core::parse(text);
    return !document || !core::validate_blocked(*document).empty();
  });
}

std::expected<CategoriesRegistryStatusDto, std::string> denylist_pr_status(const git::GitRunner& git,
                                               const std::filesystem::path& data_root,
                                               std::optional<std::uint32_t> in_pr) {
  return root_sidecar_status(git, data_root, core::kFileName, in_pr, denylist_push_blocked(data_root));
}

std::expected<PushOperation, std::string> ensure_denylist_publishable(
    const git::GitRunner& git, const std::filesystem::path& data_root) {
  // `in_pr` is nullopt because push_operation reads only the operation and the blocked flag.
  return push_operation(denylist_pr_status(git, data_root, std::nullopt), kRefusal);
}

std::expected<WorkflowDenylistDto, std::string> workflow_denylist(repository_access::RepositoryGuard,
                                                                  lib::State<ManagedWorkspace> workspace) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return read_denylist((*held)->root());
}

std::expected<SaveWorkflowDenylistOutcome, std::string> save_workflow_denylist(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<std::string> blocked,
    std::optional<std::string> expected_hash) {
  // `held` lives until the return, so the root cannot be swapped under the lock while the file is
  // written.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return write_denylist((*held)->root(), *self_writes, blocked, expected_hash);
}

}  // namespace veltrix_lib::commands::workflow_denylist
