/*
 * Works out, for each artifact asked about, which operation would publish it to main and whether
 * that would change nothing. The command takes a snapshot under the workspace lock and runs the
 * git work as a blocking job on it, with the lock released. `classify_dirty_ops` reads files in
 * one batch and skills by folder scans, and answers one row per id in the order asked. Without an
 * origin/main it judges by presence alone, while a git failure is an error for the whole call.
 */
#include "app/commands/dirty_ops.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string_view>


#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/git/app_runner.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/support.hpp"
#include "app/repository/access.hpp"
#include "core/content_hash.hpp"
#include "platform/log.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::dirty_ops {
namespace {

using ipc::dto::pr::DirtyClassificationDto;
using ipc::dto::pr::PrFileOp;
using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;

constexpr std::string_view kLogTarget = "veltrix_lib::commands::pr::publishable";

// Whether the last call ran without trustworthy git; only decides when to log.
std::atomic<bool> untrusted_latch{false};

// `no_op` marks an operation that would change nothing; Delete with `no_op` set also stands for an
// artifact found nowhere.
struct Verdict {
  PrFileOp operation;
  bool no_op;
};

// `scan` is the skill's listed folder scan, or null without an origin/main (`reason` set).
Verdict classify_skill(const std::filesystem::path& data_root, const ArtifactId& id,
                       const pr::support::SkillFolderScan* scan_or_null, const std::optional<std::string_view>& reason) {
  // The dereference needs an id of kind Skill, which the caller has checked. The directory has to
  // end in a slash, as the file name is added directly.
  const std::string skill_file = *pr::support::skill_repo_dir(id) + "SKILL.md";
  // With no main to compare with, a skill on disk counts as changed and a missing one as a delete
  // with nothing to do.
  if (reason || scan_or_null == nullptr) {
    if (data_files::is_regular_file(data_root, skill_file)) return {PrFileOp::Update, false};
    return {PrFileOp::Delete, true};
  }
  const pr::support::SkillFolderScan& scan = *scan_or_null;
  const bool on_disk = scan.working_files.contains(skill_file);
  const bool no_op = scan.operations.empty();
  // SKILL.md alone picks the operation, and the scan's operations decide `no_op`: with SKILL.md on
  // both sides and one other file changed, the answer is Update with `no_op` false.
  if (!on_disk) return {PrFileOp::Delete, no_op};
  return {scan.main_files.contains(skill_file) ? PrFileOp::Update : PrFileOp::Create, no_op};
}

Verdict classify_file(const std::filesystem::path& data_root, const ArtifactId& id, const Presence& presence,
                      const git::BatchAnswer& blobs, bool trusted) {
  const bool present = presence.kind != Presence::Kind::absent;
  if (!trusted) return present ? Verdict{PrFileOp::Update, false} : Verdict{PrFileOp::Delete, true};
  // Null both for a path missing from the answer and for one answered without a blob, so "not on
  // main" has one form.
  auto bytes_at = [&](const std::string& path) -> const std::optional<std::string>* {
    auto found = blobs.find(path);
    return found != blobs.end() && found->second ? &found->second : nullptr;
  };
  const std::optional<std::string> legacy = pr::memory_legacy::legacy_memory_path(id);
  const auto* legacy_blob = legacy ? bytes_at(*legacy) : nullptr;
  const auto* blob = bytes_at(id.relative_path());
  if (!present) {
    // Main may still carry the memory under its legacy name only.
    return {PrFileOp::Delete, blob == nullptr && legacy_blob == nullptr};
  }
  // Looks at the current path only, so a memory main holds just under its legacy name is a Create.
  if (blob == nullptr) return {PrFileOp::Create, false};
  // The snapshot has no text to hash for such a file, so it counts as changed without a
  // comparison.
  if (presence.kind == Presence::Kind::not_utf8) return {PrFileOp::Update, false};
  // Publishing the memory also removes main's legacy file once the disk has none.
  const bool legacy_pending = legacy_blob != nullptr && !data_files::is_regular_file(data_root, *legacy);
  const bool equal = veltrix::file_hash_for_sync(presence.text) == veltrix::file_hash_for_sync(**blob);
  // Equal text with a legacy file still to remove gives Update with `no_op` false.
  return {PrFileOp::Update, equal && !legacy_pending};
}

void log_trust(const std::optional<std::string_view>& reason) {
  // The exchange reads the old state and stores the new one in one step, so of several calls at
  // once only one logs the change. Three untrusted calls and then a trusted one give one warning
  // and one info line.
  const bool was_untrusted = untrusted_latch.exchange(reason.has_value());
  if (reason && !was_untrusted) {
    veltrix::platform::log_warn(kLogTarget,
                                "classify_dirty_ops: git is not trustworthy ({}); reporting present files as Update "
                                "and absent ones as no-op Delete until it recovers",
                                *reason);
  } else if (!reason && was_untrusted) {
    veltrix::platform::log_info(kLogTarget, "classify_dirty_ops: git is trustworthy again");
  }
}

}  // namespace

PresenceSnapshot presence_snapshot(const veltrix::workspace::Workspace& workspace, const std::vector<ArtifactId>& ids) {
  PresenceSnapshot snapshot;
  for (const ArtifactId& id : ids) {
    // Left out here, and `classify_dirty_ops` turns the id away by the same check.
    if (!id.checked_disk_path(workspace.root())) continue;
    Presence presence;
    if (const auto* entry = workspace.get_entry(id)) {
      presence = {Presence::Kind::text, entry->text};
    } else if (workspace.is_non_utf8(id)) {
      presence.kind = Presence::Kind::not_utf8;
    }
    // An id neither loaded nor known as non-UTF-8 is entered too, with the default kind `absent`.
    snapshot.insert_or_assign(id.relative_path(), std::move(presence));
  }
  return snapshot;
}

std::expected<std::vector<DirtyClassificationDto>, std::string> classify_dirty_ops(const git::GitRunner& git,
                                                       const std::filesystem::path& data_root,
                                                       const PresenceSnapshot& snapshot,
                                                       const std::vector<ArtifactId>& ids) {
  if (ids.empty()) return std::vector<DirtyClassificationDto>{};
  std::vector<std::string> paths;
  for (const ArtifactId& id : ids) {
    // Skills are compared by the folder scans further down, so they add no path to the batch.
    if (id.kind() == ArtifactKind::Skill || !id.checked_disk_path(data_root)) continue;
    paths.push_back(id.relative_path());
    if (auto legacy = pr::memory_legacy::legacy_memory_path(id)) paths.push_back(std::move(*legacy));
  }
  std::optional<std::string_view> reason;
  git::BatchAnswer blobs;
  // Everything is read at the commit main resolved to: its tree's listing and blobs are
  // kept between calls, and one listing serves the files and the skill folders alike.
  std::optional<std::string> main_commit;
  if (!data_root.empty()) {
    auto resolved = git::origin_main_commit(git, data_root);
    // A failing git call ends everything, while an origin/main that does not resolve only leaves
    // `main_commit` empty. An empty data root skips the question and is answered the same way.
    if (!resolved) return std::unexpected(std::move(resolved.error().message));
    main_commit = std::move(*resolved);
  }
  if (!main_commit) {
    reason = "origin/main unresolved";
  } else {
    auto read = git::git_cat_file_batch(git, data_root, *main_commit, paths);
    if (!read) return std::unexpected(std::move(read.error().message));
    blobs = std::move(*read);
  }
  const bool trusted = !reason;
  // Every skill's folder against main in one listing and one batch.
  std::vector<ArtifactId> skills;
  for (const ArtifactId& id : ids) {
    if (id.kind() == ArtifactKind::Skill && id.checked_disk_path(data_root)) skills.push_back(id);
  }
  std::map<ArtifactId, pr::support::SkillFolderScan> scans;
  if (trusted && !skills.empty()) {
    // If the listing cannot be had the scans are still made, by the overload that takes neither
    // commit nor tree.
    const auto main_tree = git::commit_tree_listing(git, data_root, *main_commit);
    std::vector<pr::support::SkillFolderScan> scanned =
        main_tree ? pr::support::skill_folder_scans(git, data_root, skills, *main_commit, *main_tree)
                  : pr::support::skill_folder_scans(git, data_root, skills);
    // Scans are matched to skills by position, so there must be one for each skill, in the same
    // order. A repeated id overwrites its own entry.
    for (std::size_t i = 0; i < skills.size(); ++i) scans.insert_or_assign(skills[i], std::move(scanned[i]));
  }

  std::vector<DirtyClassificationDto> rows;
  rows.reserve(ids.size());
  const Presence absent;
  for (const ArtifactId& id : ids) {
    // Also the final answer for an id that fails the path check, so the rows still match the ids
    // one to one.
    Verdict verdict{PrFileOp::Delete, true};
    if (!id.checked_disk_path(data_root)) {
      // An id that would leave its folder is nothing the workspace holds.
    } else if (id.kind() == ArtifactKind::Skill) {
      const auto scan = scans.find(id);
      // A folder that could not be listed fails the whole call; its scan cannot be taken as proof
      // that nothing changed.
      if (scan != scans.end() && !scan->second.listed) return std::unexpected(scan->second.listing_failure.text);
      verdict = classify_skill(data_root, id, scan == scans.end() ? nullptr : &scan->second, reason);
    } else {
      auto found = snapshot.find(id.relative_path());
      verdict = classify_file(data_root, id, found == snapshot.end() ? absent : found->second, blobs, trusted);
    }
    rows.push_back({artifact_id_to_dto(id), verdict.operation, verdict.no_op});
  }
  // Reached only on success, so a call that ended in an error leaves the latch as it was.
  log_trust(reason);
  return rows;
}

asio::awaitable<std::expected<std::vector<DirtyClassificationDto>, std::string>> classify_dirty_ops_command(
    repository_access::RepositoryGuard repository, lib::App& app, std::vector<ipc::dto::ArtifactIdDto> artifact_ids) {
  // Answered before the workspace is looked up, so an empty request succeeds even where none is
  // managed.
  if (artifact_ids.empty()) co_return std::vector<DirtyClassificationDto>{};
  std::vector<ArtifactId> ids;
  ids.reserve(artifact_ids.size());
  for (const auto& dto : artifact_ids) ids.push_back(artifact_id_from_dto(dto));
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) co_return std::unexpected(std::string("workspace not managed"));
  std::filesystem::path root;
  PresenceSnapshot snapshot;
  {
    // The scope closes before the `co_await` below, so the mutex is not held while the coroutine
    // is suspended.
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    root = (*held)->root();
    snapshot = presence_snapshot(**held, ids);
  }
  auto job = [root = std::move(root), snapshot = std::move(snapshot), ids = std::move(ids), git = git::app_git_runner(app)] {
    return classify_dirty_ops(git, root, snapshot, ids);
  };
  auto rows = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // An error here means the job itself broke down; the classification's own error is inside `rows`
  // and passes through unchanged.
  if (!rows) co_return std::unexpected(lib::panicked_text("classify_dirty_ops", rows.error().message));
  co_return std::move(*rows);
}

}  // namespace veltrix_lib::commands::dirty_ops
