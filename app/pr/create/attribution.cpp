/*
 * Records which pull request holds each pushed file and builds the summary of a newly created one.
 * record_pushed_files gathers pairings from git, edits a copy of the runtime's map under the lock,
 * saves it with the lock released, then locks again to install it. The summary functions only turn
 * the pushed files into rows and touch neither the runtime nor the state file.
 */
#include "app/pr/create/attribution.hpp"

#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr::PrFileOp;
using ipc::dto::pr::PrRegistryFileDto;

constexpr std::string_view kNotManaged = "PrRuntime not managed";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<void, std::string> persist_pr_attribution(lib::App& app, const git::GitRunner& git,
                                                        std::uint32_t number, const std::vector<PushedFile>& pushed,
                                                        const std::filesystem::path& data_root) {
  // Kept makes a deleted path stay on record under this pull request instead of losing its entry.
  return record_pushed_files(app, git, number, pushed, data_root, DeletedEntry::Kept);
}

std::expected<void, std::string> record_pushed_files(lib::App& app, const git::GitRunner& git,
                                                     std::uint32_t number, const std::vector<PushedFile>& pushed,
                                                     const std::filesystem::path& data_root, DeletedEntry deleted_entry) {
  // Git reads before any lock.
  std::vector<std::string> deleted;
  std::vector<std::string> others;
  for (const PushedFile& file : pushed) {
    (file.operation == PrFileOp::Delete ? deleted : others).push_back(file.relative_path);
  }
  std::vector<std::pair<std::string, std::string>> twins;
  // Every pairing is settled before the runtime is touched, so a git failure leaves both the
  // runtime and the state file as they were.
  for (const std::string& path : deleted) {
    auto twin = memory_legacy::legacy_memory_pairing(git, data_root, deleted, others, path);
    if (!twin) return fail(twin.error().message);
    if (*twin) twins.push_back(std::move(**twin));
  }

  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return fail(kNotManaged);
  FilePrStates files;
  std::filesystem::path state_path;
  {
    auto held = runtime->lock();
    if (!held) return fail(kPrRuntimePoisoned);
    PrRuntime& r = **held;
    files = r.files;
    for (const PushedFile& file : pushed) {
      // A deletion leaves the attribution snapshot unreconciled until a complete poll.
      // A created pull request holds its deletions as it holds its writes, so that the
      // deleted path (a rename's old half among them) counts as in that pull request.
      if (file.operation == PrFileOp::Delete) {
        r.attribution_reconciled = false;
        if (deleted_entry == DeletedEntry::Removed) {
          files.erase(file.relative_path);
          continue;
        }
      }
      // Replaces whatever entry the path had, including one of another pull request; if pushed
      // names a path twice, the later one stays.
      files.insert_or_assign(file.relative_path, FilePrState{number, file.last_pushed_hash, false});
    }
    // Comes after the loop so that a twin's entry outlasts an erase or an insert of the same path
    // above.
    for (const auto& [path, hash] : twins) files.insert_or_assign(path, FilePrState{number, hash, false});
    state_path = r.state_path;
  }
  // Installed only once saved, so the runtime never holds entries the file lacks.
  if (auto saved = pr_state::save_pr_state(state_path, pr_state::PrState{files}); !saved) {
    // The runtime's entries are unchanged at this point, though attribution_reconciled may already
    // be false.
    return std::unexpected("save_state failed: " + saved.error());
  }
  auto held = runtime->lock();
  if (!held) return fail(kPrRuntimePoisoned);
  (*held)->files = std::move(files);
  return {};
}

ipc::dto::pr::PrSummaryDto created_pull_summary(const client::GhPullCreated& created, const std::string& branch,
                                                const std::vector<PushedFile>& pushed) {
  ipc::dto::pr::PrSummaryDto summary;
  summary.number = created.number;
  summary.title = created.title;
  summary.body = created.body.value_or(std::string());  // harmless: no git; a pull request may have no body
  summary.html_url = created.html_url;
  summary.created_at = created.created_at;
  summary.branch = branch;
  summary.state = ipc::dto::pr::PrStateDto::Open;
  add_pushed_rows(summary, pushed);
  return summary;
}

// An id decides first, then the fixed file names, then the sidecar paths; a path that fits none
// gets no row. The lists grow on each call, so passing the same files twice gives duplicate rows.
void add_pushed_rows(ipc::dto::pr::PrSummaryDto& summary, const std::vector<PushedFile>& pushed) {
  for (const PushedFile& file : pushed) {
    if (file.operation == PrFileOp::Delete) continue;
    const std::string& path = file.relative_path;
    const std::string& hash = file.last_pushed_hash;
    if (file.id) {
      summary.files.push_back({commands::artifact_id_to_dto(*file.id), path, hash, false});
    } else if (path == "categories.yaml") {
      // The first hash stays: with this slot already filled, a later push of categories.yaml
      // changes nothing. The two slots below work alike.
      if (!summary.registry) summary.registry = PrRegistryFileDto{hash, false};
    } else if (path == "memory-meta.yaml") {
      if (!summary.memory_meta) summary.memory_meta = PrRegistryFileDto{hash, false};
    } else if (path == "workflow-type-denylist.yaml") {
      if (!summary.workflow_denylist) summary.workflow_denylist = PrRegistryFileDto{hash, false};
    } else if (auto slug = commands::context_slug_of_sidecar_path(path, "workflow-type.json")) {
      // The slug taken from the path, not the path itself, identifies this row.
      summary.workflow_types.push_back({std::move(*slug), hash, false});
    } else if (auto origins = commands::context_slug_of_sidecar_path(path, "origins.yaml")) {
      summary.origins.push_back({std::move(*origins), hash, false});
    }
  }
}

}  // namespace veltrix_lib::pr::create
