/*
 * Builds the rows that tell which files a pull request carries and whether each has changed on
 * disk since its last push. The row builders walk the per-path state map, keep the entries
 * attributed to the wanted number, and leave the hash comparison to pending_row.
 * fill_summary_files sets every file field of a summary, while current_my_prs refreshes a subset
 * through refresh_pending_rows. It copies the runtime and workspace data under their locks and
 * reads files only after both are released, so disk work holds up neither lock.
 */
#include "app/pr/pr_files.hpp"

#include <string_view>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/runtime.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using ipc::dto::pr::PrRegistryFileDto;
using pr_state::FilePrState;
using pr_state::FilePrStates;

// An empty pending_pr equals no number, so a file without a pull request matches none.
bool attributed_to(const FilePrState& state, std::uint32_t pr_number) { return state.pending_pr == pr_number; }

PrRegistryFileDto pending_row(const std::filesystem::path& root, const std::string& path, const FilePrState& state) {
  PrRegistryFileDto row{state.last_pushed_sha.value_or(std::string()), false};
  // With no recorded hash there is nothing to compare, so the row keeps an empty hash and false,
  // and the file is not read.
  if (!state.last_pushed_sha) return row;
  auto bytes = commands::data_files::read(root, path);
  // The test of bytes comes first because a failed read has nothing to hash. So a published
  // deletion, recorded with the hash of empty content, is not pending while its file is absent.
  row.has_pending_update = bytes && veltrix::file_hash_for_sync(*bytes) != *state.last_pushed_sha;
  return row;
}

// The slug of "contexts/<slug>/<file>", exactly three segments.
std::optional<std::string> context_of(std::string_view path, std::string_view file) {
  // With file "origins.yaml", "contexts/web/origins.yaml" gives "web"; "contexts/a/b/origins.yaml"
  // gives none, because "b/origins.yaml" remains after the first slash.
  constexpr std::string_view kPrefix = "contexts/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  path.remove_prefix(kPrefix.size());
  const std::size_t slash = path.find('/');
  // The npos test must precede substr: npos + 1 wraps to 0, so "contexts/origins.yaml" would
  // otherwise compare its whole remainder, match, and yield a slug that is really the file name.
  if (slash == 0 || slash == std::string_view::npos || path.substr(slash + 1) != file) return std::nullopt;
  return std::string(path.substr(0, slash));
}

// Row must be brace-initialisable from slug, last pushed hash and pending flag, in that order.
// Paths of another form are skipped before pending_row, so they cost no file read.
template <class Row>
std::vector<Row> context_rows(std::uint32_t pr_number, const FilePrStates& files, const std::filesystem::path& root,
                              std::string_view file) {
  std::vector<Row> rows;
  for (const auto& [path, state] : files) {
    if (!attributed_to(state, pr_number)) continue;
    auto context = context_of(path, file);
    if (!context) continue;
    PrRegistryFileDto row = pending_row(root, path, state);
    rows.push_back(Row{std::move(*context), std::move(row.last_pushed_sha), row.has_pending_update});
  }
  return rows;
}

// Each field is assigned, not merged, so a row whose file is no longer attributed to
// summary.number disappears.
void refresh_pending_rows(ipc::dto::pr::PrSummaryDto& summary, const FilePrStates& files, const LoadedPaths& index,
                          const std::filesystem::path& root) {
  summary.files = build_pr_files(summary.number, files, index, root);
  summary.registry = file_changed_since_push(files, summary.number, root, "categories.yaml");
  summary.memory_meta = file_changed_since_push(files, summary.number, root, "memory-meta.yaml");
  summary.workflow_types = build_workflow_type_rows(summary.number, files, root);
}

}  // namespace

// None means the path is not attributed to this pull request; a row with a false flag means it is,
// but no change is known.
std::optional<PrRegistryFileDto> file_changed_since_push(const FilePrStates& files, std::uint32_t pr_number,
                                                         const std::filesystem::path& data_root,
                                                         const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end() || !attributed_to(found->second, pr_number)) return std::nullopt;
  return pending_row(data_root, path, found->second);
}

std::vector<ipc::dto::pr::PrFileSummaryDto> build_pr_files(std::uint32_t pr_number, const FilePrStates& files,
                                                           const LoadedPaths& index,
                                                           const std::filesystem::path& data_root) {
  std::vector<ipc::dto::pr::PrFileSummaryDto> rows;
  for (const auto& [path, state] : files) {
    if (!attributed_to(state, pr_number)) continue;
    if (auto memory = memory_legacy::memory_id_from_legacy_path(path)) {
      if (auto row = clone_scope::lookup_by_repository_path(files, pr_number, *memory, state.last_pushed_sha)) {
        rows.push_back(std::move(*row));
      }
      // Skips even when the lookup gave no row, so a legacy path never reaches the classification
      // below.
      continue;
    }
    std::optional<veltrix::model::ArtifactId> id;
    // The loaded index wins over the path's form; classify_path only serves paths the index lacks.
    if (const auto loaded = index.find(path); loaded != index.end()) {
      id = loaded->second;
    } else {
      id = veltrix::workspace::classify_path(path);
    }
    if (!id) continue;
    PrRegistryFileDto row = pending_row(data_root, path, state);
    rows.push_back({commands::artifact_id_to_dto(*id), path, std::move(row.last_pushed_sha), row.has_pending_update});
  }
  return rows;
}

std::vector<ipc::dto::context_sidecars::PrWorkflowTypeFileDto> build_workflow_type_rows(
    std::uint32_t pr_number, const FilePrStates& files, const std::filesystem::path& data_root) {
  return context_rows<ipc::dto::context_sidecars::PrWorkflowTypeFileDto>(pr_number, files, data_root,
                                                                          "workflow-type.json");
}

std::vector<ipc::dto::context_sidecars::PrOriginsFileDto> build_origins_rows(std::uint32_t pr_number,
                                                                             const FilePrStates& files,
                                                                             const std::filesystem::path& data_root) {
  return context_rows<ipc::dto::context_sidecars::PrOriginsFileDto>(pr_number, files, data_root, "origins.yaml");
}

// The summary's number must be set beforehand, because it selects the rows.
void fill_summary_files(ipc::dto::pr::PrSummaryDto& summary, const FilePrStates& files, const LoadedPaths& index,
                        const std::filesystem::path& data_root) {
  refresh_pending_rows(summary, files, index, data_root);
  summary.workflow_denylist = file_changed_since_push(files, summary.number, data_root, "workflow-type-denylist.yaml");
  summary.origins = build_origins_rows(summary.number, files, data_root);
}

std::expected<std::vector<ipc::dto::pr::PrSummaryDto>, std::string> current_my_prs(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::vector<ipc::dto::pr::PrSummaryDto>{};
  std::vector<ipc::dto::pr::PrSummaryDto> summaries;
  FilePrStates files;
  {
    // The inner scope releases the runtime lock before the workspace lock is taken.
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(kPrRuntimeLockPoisoned));
    summaries = (*held)->open_prs;
    files = (*held)->files;
  }
  auto workspace = app.state<commands::ManagedWorkspace>();
  // Without a workspace there is no root to hash against, so the cached flags are returned as they
  // are.
  if (!workspace) return summaries;
  std::filesystem::path root;
  LoadedPaths index;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(commands::kWorkspacePoisoned));
    root = (*held)->root();
    collect_artifact_relative_paths((*held)->entries(), index);
  }
  // Changes the local copies only; the runtime's own summaries keep their earlier flags.
  for (auto& summary : summaries) refresh_pending_rows(summary, files, index, root);
  return summaries;
}

}  // namespace veltrix_lib::pr::polling
