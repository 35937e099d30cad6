#pragma once
// What a publication records locally once a pull request is open: each successful
// remote write as a `PushedFile`, the per-file attribution in the PR state file, and
// the summary of the new pull request.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/client/records.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::create {

// One remote write that succeeded; a deletion carries the hash of the empty text.
struct PushedFile {
  std::optional<veltrix::model::ArtifactId> id;  // none for a path-only side file
  std::string relative_path;
  std::string last_pushed_hash;  // `file_hash_for_sync` of what was pushed
  ipc::dto::pr::PrFileOp operation = ipc::dto::pr::PrFileOp::Update;
  friend bool operator==(const PushedFile&, const PushedFile&) = default;
};

// Attributes `pushed` to pull request `number`: every write, a deletion included (with
// the empty text's hash, and the attribution marked unreconciled), and each deleted
// legacy CLAUDE.md's memory AGENTS.md that main holds and `pushed` does not name
// (`memory_legacy::legacy_memory_pairing`, read before any lock), with main's hash. The runtime's entries are
// changed on a copy that is saved as the PR state file and installed only once saved.
// Fails with "PrRuntime not managed", "PrRuntime lock poisoned" or "save_state failed: "
// and the store's text, the runtime's entries then unchanged.
std::expected<void, std::string> persist_pr_attribution(lib::App& app, const git::GitRunner& git,
                                                        std::uint32_t number, const std::vector<PushedFile>& pushed,
                                                        const std::filesystem::path& data_root);

// What a pushed deletion does to its path's entry: a creation keeps it, an update drops
// it (the path no longer ships in that pull request).
enum class DeletedEntry { Kept, Removed };

// `persist_pr_attribution` with the deletions' entries kept or removed.
std::expected<void, std::string> record_pushed_files(lib::App& app, const git::GitRunner& git,
                                                     std::uint32_t number, const std::vector<PushedFile>& pushed,
                                                     const std::filesystem::path& data_root, DeletedEntry deleted);

// The open pull request as the creation answers it: the created record's number,
// title, body, page and time, `branch`, and one row per write that is not a deletion
// (artifact files under `files`, the root side files once each, the context side
// files per slug).
ipc::dto::pr::PrSummaryDto created_pull_summary(const client::GhPullCreated& created, const std::string& branch,
                                                const std::vector<PushedFile>& pushed);

// Appends the rows of `created_pull_summary` for `pushed` to `summary`.
void add_pushed_rows(ipc::dto::pr::PrSummaryDto& summary, const std::vector<PushedFile>& pushed);

}  // namespace veltrix_lib::pr::create
