#include "app/sync/apply.hpp"

#include <sys/stat.h>

#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/copy_workers.hpp"
#include "app/sync/repository_guard.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/target.hpp"
#include "core/content_hash.hpp"
#include "core/lower_case.hpp"
#include "core/sync/provider.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::sync::apply {
namespace {

using veltrix::sync::FileDivergence;
using veltrix::sync::Provider;

constexpr std::string_view kLogTarget = "veltrix_lib::sync::apply";

using target::is_folder;

bool has_git_component(const std::filesystem::path& relative) {
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (veltrix::equals_ignoring_ascii_case(part, ".git")) return true;
  }
  return false;
}

// Whether the repository around the target leaves the copy to us: an index that moved
// waits for the guard's next view, and a tracked copy is the repository's.
bool repository_allows(const repository_guard::RepositoryView* view, const std::filesystem::path& relative) {
  if (view == nullptr) return true;
  if (!repository_guard::index_unchanged(*view)) return false;
  return repository_guard::path_set_contains(*view, relative) == repository_guard::PathSetAnswer::not_tracked;
}

// One copy the diff writes: what the pass's thread found before the write, and what
// the write left, applied afterwards in the entries' order.
struct CopyJob {
  const std::string* relative = nullptr;
  ipc::dto::ArtifactIdDto artifact;
  std::filesystem::path place;
  std::filesystem::path source;
  std::string content;  // the source's bytes, or the memory's pointer text
  const veltrix::sync::FileSyncSnapshot* previous = nullptr;
  std::optional<std::string> failure;  // push_failed text
  std::optional<StagedWrite> staged;
  std::string data_mtime;
  std::string data_hash;
};

// The checks and the source read of one copy, on the pass's thread (the cycle's
// readings are kept per thread); none: nothing to write and nothing to report.
std::optional<CopyJob> prepare_one(const TargetDiff& diff, const DiffOutputs& out, const std::string& relative,
                                   const ipc::dto::ArtifactIdDto& artifact) {
  const auto place = commands::claude_target_path_of_context_file(diff.context, relative);
  if (!place) return std::nullopt;
  if (!repository_allows(diff.view, *place)) return std::nullopt;
  if (has_git_component(*place) || target::is_skipped_path(diff.root, *place, diff.worktree_dirs)) {
    veltrix::platform::log_warn(kLogTarget, "sync push: refusing to write {} into a nested git repo under {}",
                                relative, diff.root.string());
    return std::nullopt;
  }
  CopyJob job;
  job.relative = &relative;
  job.artifact = artifact;
  job.place = *place;
  job.source = diff.data_root / "contexts" / std::string(diff.context) / relative;
  auto bytes = scan::read_source(diff.data_root, diff.context, relative);
  if (!bytes) {
    job.failure = "read " + job.source.string() + ": " + bytes.error();
    return job;
  }
  const bool available = diff.target_id == kGlobalAutoTarget || is_folder(diff.root);
  if (!available || !agents_md_sibling_present(diff.context, relative, diff.root, *place)) return std::nullopt;
  const bool pointer = veltrix::sync::is_context_memory_path(diff.context, relative);
  job.content = pointer ? std::string(kAgentsPointerText) : std::move(*bytes);
  job.previous = out.state.file_snapshot(diff.context, diff.target_id, std::nullopt, relative);
  return job;
}

// The verified write of a prepared copy, on any worker's slot.
void write_prepared(const TargetDiff& diff, const DiffOutputs& out, CopyJob& job, std::size_t slot) {
  if (job.failure) return;
  out.self_writes.record(diff.root / job.place);
  const TargetWrite request{diff.root, job.place, diff.context, *job.relative, "claude",
                            diff.target_id == kGlobalAutoTarget};
  auto staged = stage_target_write(out.effects, slot, request, job.content, job.previous, diff.target_id,
                                   &out.self_writes);
  if (!staged) {
    job.failure = std::move(staged.error());
    return;
  }
  job.staged = std::move(*staged);
  struct stat status {};
  if (::stat(job.source.c_str(), &status) != 0) {
    job.failure = "stat " + job.source.string() + ": " + system_error_text(errno);
    return;
  }
  job.data_mtime = snapshot_time(status);
  job.data_hash = veltrix::file_hash_for_sync(job.content);
}

// Queues the receipt, puts the snapshot and appends the event of one written copy.
void finish_one(const TargetDiff& diff, const DiffOutputs& out, CopyJob& job, std::set<std::string>& written) {
  if (job.staged) queue_staged_write(out.effects, *job.staged);
  if (job.failure) {
    push_failure_event(out.events, diff.target_id, job.artifact, Provider::claude, std::move(*job.failure));
    return;
  }
  out.state.put_file_snapshot(diff.context, diff.target_id, std::nullopt, *job.relative,
                              snapshot_from_outcome(job.staged->outcome, std::move(job.data_mtime),
                                                    std::move(job.data_hash)));
  out.events.push_back({ipc::dto::sync_events::Pushed{std::string(diff.target_id), job.artifact, std::nullopt}});
  written.insert(*job.relative);
}

}  // namespace

std::set<std::string> apply_target_diff(const TargetDiff& diff, const DiffOutputs& out) {
  std::set<std::string> written;
  if (diff.target_id != kGlobalAutoTarget && !is_folder(diff.root)) return written;
  const bool context_present = is_folder(diff.data_root / "contexts" / std::string(diff.context));
  std::vector<CopyJob> jobs;
  for (const auto& [relative, divergence] : diff.entries) {
    if (divergence == FileDivergence::Synced) continue;
    if (!context_present && divergence != FileDivergence::OutboundDelete) continue;
    const auto artifact = scan::classify_source_path(diff.context, relative);
    if (!artifact) continue;
    const ipc::dto::ArtifactIdDto artifact_dto = commands::artifact_id_to_dto(*artifact);
    switch (divergence) {
      case FileDivergence::OutboundOnly:
      case FileDivergence::OutboundNew:
      case FileDivergence::InboundDelete:
        if (auto job = prepare_one(diff, out, relative, artifact_dto)) jobs.push_back(std::move(*job));
        break;
      case FileDivergence::OutboundDelete:
        out.candidates.push_back(DeleteCandidate{artifact_dto, std::string(diff.target_id), relative, diff.root,
                                                 diff.worktree_dirs, false, 0});
        break;
      case FileDivergence::Synced:
      case FileDivergence::InboundOnly:
      case FileDivergence::InboundNew:
        break;
      case FileDivergence::Conflict:
        // The classifier never gives it; a target edit is never imported.
        break;
    }
  }
  // The writes are independent files; their results are applied in the entries' order.
  prepare_workers(out.effects);
  copy_workers::run(jobs.size(), [&](std::size_t index, std::size_t slot) { write_prepared(diff, out, jobs[index], slot); });
  for (CopyJob& job : jobs) finish_one(diff, out, job, written);
  return written;
}

void PushRecord::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void PushRecord::add(const PushedFile& call) {
  Hook hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(call);
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

std::vector<PushedFile> PushRecord::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::shared_ptr<PushRecord> push_record(lib::App& app) {
  return app.state_or_create<PushRecord>([] { return std::make_shared<PushRecord>(); });
}

}  // namespace veltrix_lib::sync::apply
