#pragma once
// The file rows of a pull-request summary and their pending-update flag: every file a
// local entry attributes to the pull request, with whether the working tree changed
// since it was last pushed (its content hash against the recorded one, so a change of
// line endings alone is none). Never stored: recomputed by every classification and
// every listing, without a request. Files are read beneath the data root, through no
// link and only when regular; a file that cannot be read is not pending.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/pr_state.hpp"

namespace veltrix_lib::pr::polling {

// The registry-style row of `path` for pull request `pr_number`: none unless `files`
// attributes the path to it.
std::optional<ipc::dto::pr::PrRegistryFileDto> file_changed_since_push(const pr_state::FilePrStates& files,
                                                                       std::uint32_t pr_number,
                                                                       const std::filesystem::path& data_root,
                                                                       const std::string& path);

// The artifact rows of pull request `pr_number`, in path order: a legacy CLAUDE.md
// memory entry reports its AGENTS.md identity, never pending and unread (none when the
// AGENTS.md has its own entry); another path takes its identity from `index`, else
// from its form; a path of no artifact gives no row.
std::vector<ipc::dto::pr::PrFileSummaryDto> build_pr_files(std::uint32_t pr_number,
                                                           const pr_state::FilePrStates& files,
                                                           const LoadedPaths& index,
                                                           const std::filesystem::path& data_root);

// The rows of the attributed "contexts/<slug>/workflow-type.json" and
// "contexts/<slug>/origins.yaml" files, in path order.
std::vector<ipc::dto::context_sidecars::PrWorkflowTypeFileDto> build_workflow_type_rows(
    std::uint32_t pr_number, const pr_state::FilePrStates& files, const std::filesystem::path& data_root);
std::vector<ipc::dto::context_sidecars::PrOriginsFileDto> build_origins_rows(std::uint32_t pr_number,
                                                                             const pr_state::FilePrStates& files,
                                                                             const std::filesystem::path& data_root);

// Sets the six file fields of `summary` for its number.
void fill_summary_files(ipc::dto::pr::PrSummaryDto& summary, const pr_state::FilePrStates& files,
                        const LoadedPaths& index, const std::filesystem::path& data_root);

// The runtime's summaries for the interface, in their order, with `files`, `registry`,
// `memory_meta` and `workflow_types` recomputed from the working tree; the denylist and
// origins rows stay as the last classification left them. Empty without a runtime;
// unchanged without a workspace. Each lock is held only to copy, never both at once.
// Fails with "pr runtime lock poisoned" or "workspace lock poisoned".
std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string> current_my_prs(lib::App& app);

}  // namespace veltrix_lib::pr::polling
