/*
 * Carries out the comparison of one context with one target: each entry becomes a copy to write, a
 * delete candidate or nothing. Copies are handed to a `WriteRun` with callbacks that record the
 * snapshot, the event and the written path, so the results are complete only once the run has
 * finished. Data goes one way, from the context's folder to the target. Beside this, a
 * lock-protected record keeps the pushes reported to it and can call a hook for each.
 */
#include "app/sync/apply.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/repository_guard.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/state.hpp"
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

// Compares whole components, so `.GIT/config` matches and `.github/x` does not. Case is ignored
// because some file systems treat `.GIT` and `.git` as one folder.
bool has_git_component(const std::filesystem::path& relative) {
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (veltrix::equals_ignoring_ascii_case(part, ".git")) return true;
  }
  return false;
}

// Whether the repository around the target leaves the copy to us: an index that moved
// waits for the guard's next view, and a tracked copy is the repository's.
bool repository_allows(const repository_guard::RepositoryView* view, const std::filesystem::path& relative) {
  // Without a view there is no repository to ask, so the copy is allowed.
  if (view == nullptr) return true;
  // Comes before the lookup because the view's list of tracked paths means nothing once the index
  // has moved.
  if (!repository_guard::index_unchanged(*view)) return false;
  return repository_guard::path_set_contains(*view, relative) == repository_guard::PathSetAnswer::not_tracked;
}

// The entries whose copy `write_one` writes.
bool writes_copy(FileDivergence divergence) {
  // `InboundDelete` counts as a write: the copy is put back and the source stays.
  return divergence == FileDivergence::OutboundOnly || divergence == FileDivergence::OutboundNew ||
         divergence == FileDivergence::InboundDelete;
}

// Adds one copy's write to the run; its event and, on success, its snapshot and key
// follow in their place.
void write_one(const TargetDiff& diff, const DiffOutputs& out, const std::string& relative,
               const ipc::dto::ArtifactIdDto& artifact, std::set<std::string>& written, WriteRun& run) {
  const auto place = commands::claude_target_path_of_context_file(diff.context, relative);
  if (!place) return;
  if (!repository_allows(diff.view, *place)) return;
  // A refusal here is only logged: it adds no failure event, and the path does not reach
  // `written`.
  if (has_git_component(*place) || target::is_skipped_path(diff.root, *place, diff.worktree_dirs)) {
    veltrix::platform::log_warn(kLogTarget, "sync push: refusing to write {} into a nested git repo under {}",
                                relative, diff.root.string());
    return;
  }
  const std::filesystem::path source = diff.data_root / "contexts" / std::string(diff.context) / relative;
  // Makes a callback that reports the failure when the run reaches it. `artifact` is captured by
  // copy because it belongs to one turn of the caller's loop, while `diff` and `out` are captured
  // by reference and must outlive the run.
  const auto failed = [&out, &diff, artifact](CopyFailure failure) {
    return [&out, &diff, artifact, failure = std::move(failure)]() mutable {
      push_failure_event(out.events, diff.target_id, artifact, Provider::claude, std::move(failure));
    };
  };
  auto bytes = scan::read_source_last(diff.data_root, diff.context, relative);
  // A source that has vanished is not a failure, so nothing is reported.
  if (!bytes && bytes.error().kind == FailureKind::source_gone) return;
  if (!bytes) {
    // The passes know a refusal they reported by this prefix and its source.
    CopyFailure failure = std::move(bytes.error());
    if (failure.kind == FailureKind::invalid_source) {
      // Looked up with the bare text, so it has to happen before the "read <path>: " prefix is
      // added below.
      failure.text = state::refusal_for_target(out.state, diff.context, diff.target_id, artifact, failure.text);
    }
    failure.text = "read " + source.string() + ": " + failure.text;
    // Queued rather than pushed at once, so the failure keeps its place among the events of the
    // other copies.
    run.then(failed(std::move(failure)));
    return;
  }
  const bool global_auto = diff.target_id == kGlobalAutoTarget;
  struct stat root_status {};
  // Tested again for each copy, since the folder can disappear while the run is under way. It also
  // fills `root_status`, which the write receives for every target but the auto-target.
  const bool available = global_auto || is_folder(diff.root, root_status);
  if (!available || !agents_md_sibling_present(diff.context, relative, diff.root, *place)) return;
  const bool pointer = veltrix::sync::is_context_memory_path(diff.context, relative);
  // A context memory file is not copied: the target gets a fixed pointer text instead. Its source
  // has still been read above, so an unreadable one is reported like any other.
  std::string content = pointer ? std::string(kAgentsPointerText) : std::move(*bytes);

  struct stat status {};
  if (::stat(source.c_str(), &status) != 0) {
    // Gone since its reading: the next pass finds what took its place.
    if (errno == ENOENT) return;
    run.then(failed(system_copy_failure({errno, "stat " + source.string()})));
    return;
  }
  // Recorded before the write is handed over, so the path is already known as our own when it
  // changes.
  out.self_writes.record(diff.root / *place);
  const veltrix::sync::FileSyncSnapshot* previous =
      out.state.file_snapshot(diff.context, diff.target_id, std::nullopt, relative);
  // Hashes what the target receives, which for a pointer is the pointer text and not the source.
  // It must be taken before `content` is moved away.
  std::string content_hash = veltrix::file_hash_for_sync(content);
  TargetWrite request{diff.root,    *place,        diff.context,
                      relative,     "claude",      global_auto,
                      content_hash, global_auto ? nullptr : &root_status,
                      pointer ? mode_t{0} : mode_t{veltrix::sync::executable_bits(status.st_mode)}};
  run.add(std::move(request), std::move(content), previous,
          [&diff, &out, &relative, &written, artifact, content_hash, data_mtime = snapshot_time(status)](
              std::expected<TargetWriteOutcome, CopyFailure> outcome) {
            // A failure leaves the stored snapshot as it was and keeps the path out of `written`,
            // so the copy is not taken for done.
            if (!outcome) {
              push_failure_event(out.events, diff.target_id, artifact, Provider::claude, std::move(outcome.error()));
              return;
            }
            out.state.put_file_snapshot(diff.context, diff.target_id, std::nullopt, relative,
                                        snapshot_from_outcome(*outcome, data_mtime, content_hash));
            ipc::dto::sync_events::Pushed pushed{std::string(diff.target_id), artifact, std::nullopt};
            pushed.backup = outcome->backup;
            if (outcome->backup_of_user_file) pushed.user_file = true;
            out.events.push_back({std::move(pushed)});
            written.insert(relative);
          });
}

}  // namespace

// Reserving the exact size on each call would move the list again and again, so capacity at least
// doubles. With 10 events, capacity 16 and 8 more to come, 18 are needed and 32 are reserved.
void make_room_for_events(std::vector<ipc::dto::sync_events::SyncEvent>& events, std::size_t more) {
  const std::size_t needed = events.size() + more;
  if (needed > events.capacity()) events.reserve(std::max(needed, 2 * events.capacity()));
}

std::set<std::string> apply_target_diff(const TargetDiff& diff, const DiffOutputs& out) {
  std::set<std::string> written;
  // A stored target without its folder yields nothing at all, not even delete candidates; the
  // auto-target is exempt.
  if (diff.target_id != kGlobalAutoTarget && !is_folder(diff.root)) return written;
  const bool context_present = is_folder(diff.data_root / "contexts" / std::string(diff.context));
  // One event for each copy written.
  make_room_for_events(out.events, static_cast<std::size_t>(std::ranges::count_if(
                                       diff.entries, [](const auto& entry) { return writes_copy(entry.second); })));
  WriteRun run(out.effects, diff.target_id, &out.self_writes);
  for (const auto& [relative, divergence] : diff.entries) {
    if (divergence == FileDivergence::Synced) continue;
    // With the context's folder gone there is nothing to copy from, but deletions still have to go
    // through.
    if (!context_present && divergence != FileDivergence::OutboundDelete) continue;
    const auto artifact = scan::classify_source_path(diff.context, relative);
    // A path that is no known artifact is passed over silently, deletions included.
    if (!artifact) continue;
    const ipc::dto::ArtifactIdDto artifact_dto = commands::artifact_id_to_dto(*artifact);
    switch (divergence) {
      case FileDivergence::OutboundOnly:
      case FileDivergence::OutboundNew:
      case FileDivergence::InboundDelete:
        write_one(diff, out, relative, artifact_dto, written, run);
        break;
      case FileDivergence::OutboundDelete:
        // Nothing is deleted here: the candidate carries the root and worktree folders so that the
        // caller can decide later.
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
  // Must come before the return: the callbacks fill `written` through a reference, and the set
  // could otherwise lack copies.
  run.finish();
  return written;
}

// Announces the readings that `write_one` makes with `read_source_last`. Both sides choose entries
// by `writes_copy`, so a divergence that starts or stops writing has to change there.
void expect_copy_reads(const std::filesystem::path& data_root, std::string_view context,
                       const std::vector<std::pair<std::string, FileDivergence>>& entries) {
  for (const auto& [relative, divergence] : entries) {
    if (writes_copy(divergence)) scan::expect_last_read(data_root, context, relative);
  }
}

void PushRecord::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// The hook is copied under the lock and called outside it, so it may itself use this record
// without a deadlock. It runs before the call is stored: a hook that asks for `calls()` does not
// yet see its own push.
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

// Answers a copy, since another thread may add to the list as soon as the lock is released.
std::vector<PushedFile> PushRecord::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::shared_ptr<PushRecord> push_record(lib::App& app) {
  return app.state_or_create<PushRecord>([] { return std::make_shared<PushRecord>(); });
}

}  // namespace veltrix_lib::sync::apply
