/*
 * Routes a delete by what the id names: a context goes through `delete_context`, which checks the
 * refusals under the lifecycle lock and then takes the cascading or the keeping road, while any
 * other artifact goes straight to `delete_locked`. All of them end in `delete_from_data_folder`,
 * which removes from disk first and updates the workspace after. A context's dismissed candidates
 * are taken before its folder goes and handed back if the removal fails. An approval is pushed
 * only after a successful removal, and the keeping road pushes none.
 */
#include "app/commands/delete.hpp"

#include <optional>
#include <utility>

#include <sys/stat.h>

#include "app/side_files/memory_meta.hpp"
#include "app/commands/referrers.hpp"
#include "app/sync/registry.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/context_relative_path.hpp"
#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/pr/runtime.hpp"
#include "app/sync/log.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/sync/watch_roots.hpp"
#include "core/resolve/corpus.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;
namespace kinds = ipc::dto::sync_events;
namespace storage = sync::storage;

// The entry `delete_from_data_folder` removes: the context's or the skill's folder, or
// the artifact's file.
std::string removed_relative(const ArtifactId& id) {
  // A context goes as a whole folder: slug "billing" gives "contexts/billing", not the single file
  // the id's own path names.
  if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) return "contexts/" + context->slug;
  std::string relative = id.relative_path();
  // Cuts at the last slash, so a path ending in "/b/SKILL.md" becomes one ending in "/b" and the
  // skill's whole folder goes.
  if (id.kind() == ArtifactKind::Skill) relative.resize(relative.rfind('/'));
  return relative;
}

// A real folder at contexts/<slug>, reached through no link.
bool context_folder_exists(const std::filesystem::path& data_root, std::string_view slug) {
  // A failed status answers false, so an unreadable path counts as missing, and so does a plain
  // file of that name.
  auto status = data_files::entry_status(data_root, "contexts/" + std::string(slug));
  return status && S_ISDIR(status->st_mode);
}

std::string protected_message(std::string_view slug) {
  return "context '" + std::string(slug) + "' is protected and cannot be deleted";
}

// The refusals that leave a context whole before anything is written: the denylist
// names it, or (cascading only) the registry still lists its targets.
std::expected<void, std::string> context_refusal(const std::filesystem::path& data_root,
                                                 const std::filesystem::path& targets_path, std::string_view slug,
                                                 bool cascading) {
  // Asked first and on both roads, so a listed context gets this text even when it also has
  // targets.
  if (workflow_denylist::blocked_workflow_types(data_root).contains(std::string(slug))) {
    return std::unexpected("context '" + std::string(slug) +
                           "' is on the workflow-type denylist — remove it there first");
  }
  // The keeping road unlinks the targets itself, so listed ones are no reason to refuse there.
  if (!cascading) return {};
  auto targets = storage::load_targets(targets_path);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto listed = targets->by_context.find(std::string(slug));
  // A context listed with no targets left counts the same as one not listed.
  if (listed != targets->by_context.end() && !listed->second.empty()) {
    return std::unexpected("context '" + std::string(slug) + "' has sync targets — remove them before deleting it");
  }
  return {};
}

// `delete_from_data_folder` under the workspace lock.
std::expected<DeleteResult, std::string> delete_locked(ManagedWorkspace& workspace,
                                                       fs::self_writes::RecentSelfWrites& self_writes,
                                                       const ArtifactId& id) {
  // Held through the check, the removal and the reindex, so after a successful delete the next
  // holder finds disk and workspace in step.
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return delete_from_data_folder(**held, self_writes, id);
}

// Gives the taken dismissed candidates back after a failed deletion.
std::string with_restored(const std::filesystem::path& targets_path, std::string_view slug,
                          const std::vector<std::string>& taken, std::string deletion) {
  // With nothing taken the deletion's own error goes out unchanged. If giving back fails as well,
  // both texts are joined so that neither is lost.
  if (taken.empty()) return deletion;
  auto restored = storage::restore_dismissed_candidates(targets_path, slug, taken);
  if (!restored) return restore_failure_message(deletion, restored.error());
  return deletion;
}

std::expected<DeleteResult, std::string> delete_context_cascading(ManagedWorkspace& workspace,
                                                                  fs::self_writes::RecentSelfWrites& self_writes,
                                                                  const std::filesystem::path& targets_path,
                                                                  std::string_view slug, const ArtifactId& id) {
  // Taken before the removal, so a registry error stops the delete while the folder is still
  // whole. The list stays in hand because a failed removal has to write it back.
  auto taken = storage::take_dismissed(targets_path, slug);
  if (!taken) return std::unexpected(std::move(taken.error()));
  auto deleted = delete_locked(workspace, self_writes, id);
  if (!deleted) return std::unexpected(with_restored(targets_path, slug, *taken, std::move(deleted.error())));
  return deleted;
}

// Called only once the removal has succeeded, so no approval stands for something still in the
// data folder. An id without a context-relative path gets none.
void push_approval(sync::ManagedSyncRuntime& runtime, const ArtifactId& id) {
  const std::optional<ContextRelativePath> pair = context_relative_path(id);
  if (!pair) return;
  // A poisoned runtime only costs the approval: the next cycles ask instead.
  if (auto held = runtime.lock()) {
    (*held)->clone.delete_approvals.push_back(
        sync::DeleteApproval{pair->context, pair->prefix, sync::pending_deletes::approval_now()});
  }
}

// Copies what it needs out of the runtime and the workspace in two short scopes, then checks and
// deletes under the lifecycle lock alone, leaving the roads free to take each mutex again.
std::expected<DeleteResult, std::string> delete_context(lib::App& app, ManagedWorkspace& workspace,
                                                        fs::self_writes::RecentSelfWrites& self_writes,
                                                        sync::ManagedSyncRuntime& runtime, const ArtifactId& id,
                                                        std::string_view slug, bool delete_from_targets) {
  if (!protected_contexts::is_deletable(id)) return std::unexpected(protected_message(slug));
  std::filesystem::path targets_path;
  std::filesystem::path state_path;
  sync::SharedLock lifecycle_lock;
  {
    // Let go before the lifecycle lock is taken: the lock order puts that one first, and both
    // roads lock the runtime again beneath it.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(sync::kSyncRuntimePoisoned));
    targets_path = (*held)->targets_path;
    state_path = (*held)->state_path;
    lifecycle_lock = (*held)->context_lifecycle_lock;
  }
  std::filesystem::path data_root;
  {
    auto held = workspace.lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }

  // Declared outside the lifecycle scope, so the flags and events can be acted on after that lock
  // is released.
  KeptTeardown kept;
  {
    // Held from the checks to the end of the removal, so no other holder of this lock can change
    // the context between the two.
    auto lifecycle = lifecycle_lock->lock();
    if (!lifecycle) return std::unexpected(std::string(sync::kContextLifecycleLockPoisoned));
    // "." or "a/skills" would name the folder of every context, or of another one.
    if (auto checked = id.checked_disk_path(data_root); !checked) return std::unexpected(std::move(checked.error()));
    // Asks the disk and not the workspace, so a folder the workspace has no entry for can still be
    // deleted.
    if (!context_folder_exists(data_root, slug)) {
      return std::unexpected("context `" + std::string(slug) + "` does not exist");
    }
    // Runs before either road writes, so a refused context keeps its folder, its targets and its
    // dismissed candidates.
    if (auto refused = context_refusal(data_root, targets_path, slug, delete_from_targets); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
    // This road collects no events, so it can return from inside the scope.
    if (delete_from_targets) {
      auto deleted = delete_context_cascading(workspace, self_writes, targets_path, slug, id);
      if (deleted) push_approval(runtime, id);
      return deleted;
    }
    kept = delete_context_keeping_targets(app, workspace, self_writes, runtime, targets_path, state_path, slug, id);
  }

  // Goes by `marked` and not by the result, because a teardown that failed later may already have
  // unlinked targets.
  if (kept.marked) watcher::notify::refresh_watch_roots(app);
  // Says that copies were kept only when the folder is really gone. With three targets listed the
  // event carries the count 3, and it comes after the events collected during the teardown.
  if (kept.folder_removed) {
    kept.events.push_back({kinds::ContextTargetsKept{std::string(slug), kept.count}});
  }
  // Sent after a failed teardown too, since the pending deletes behind these events have been
  // settled by then. A logging failure does not change the command's answer.
  if (!kept.events.empty()) (void)sync::log::log_and_emit_all(app, std::move(kept.events));
  return std::move(kept.result);
}

}  // namespace

std::string restore_failure_message(std::string_view deletion, std::string_view restore) {
  return std::string(deletion) + "; additionally failed to restore dismissed candidates: " + std::string(restore);
}

// The order carries the meaning: the checks and the referrers need the workspace as it was, the
// disk changes next, and the workspace forgets the artifact only when the disk has let it go.
std::expected<DeleteResult, std::string> delete_from_data_folder(veltrix::workspace::Workspace& workspace,
                                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                                 const ArtifactId& id) {
  const std::filesystem::path& root = workspace.root();
  // Refuses an id whose path would leave its place before that path is read or removed.
  if (auto checked = id.checked_disk_path(root); !checked) return std::unexpected(std::move(checked.error()));
  const auto* context = std::get_if<ArtifactId::Context>(&id.value);
  const veltrix::workspace::WorkspaceEntry* entry = workspace.get_entry(id);
  // Three things count as existing: a loaded entry, a file known as non-UTF-8 and, for a context,
  // its bare folder on disk.
  if (!entry && !workspace.is_non_utf8(id) && !(context && context_folder_exists(root, context->slug))) {
    return std::unexpected("artifact not found: " + id.relative_path());
  }

  DeleteResult result{artifact_id_to_dto(id), {}};
  // Gathered before the removal, while the index still describes the workspace with the artifact
  // in it.
  for (const auto& referrer : veltrix::resolve::Corpus::referrers(workspace.reference_index(), id)) {
    result.broken_referrers.push_back(referrer_to_dto(referrer));
  }

  // An edit made outside since the workspace read the file would be lost unseen; an
  // unreadable file goes on to the removal and its own text.
  if (!context && entry) {
    // Needs the entry's text to compare with, so a file known only as non-UTF-8 is removed without
    // this test.
    auto on_disk = data_files::read(root, id.relative_path());
    if (on_disk && *on_disk != entry->text) {
      return std::unexpected(id.relative_path() +
                             " changed on disk since it was loaded; reload and try the delete again");
    }
  }

  const std::string relative = removed_relative(id);
  const std::filesystem::path path = root / relative;
  // Recorded before the disk changes, so that a change event for the removal cannot come ahead of
  // its record.
  self_writes.record(path);
  // A failure returns before the workspace is touched, so the artifact is still listed there and
  // the delete can be tried again.
  if (auto removed = data_files::remove_tree(root, relative); !removed) {
    return std::unexpected("remove " + path.string() + ": " + data_files::error_text(removed.error().code));
  }
  self_writes.settle(path);

  // The deletion stands whatever the side file answers.
  if (context) {
    (void)memory_meta::forget_context_memories(root, self_writes, context->slug);
    // The folder took everything inside with it, so the workspace drops the whole context and not
    // just the one id.
    workspace.remove_context(context->slug);
  } else {
    if (const auto* memory = std::get_if<ArtifactId::Memory>(&id.value)) {
      (void)memory_meta::forget_memory(root, self_writes, memory->context.folder(), memory->subpath);
    }
    workspace.remove(id);
  }
  // Has to follow the removal from the workspace; run earlier, it would index the deleted artifact
  // once more.
  workspace.reindex();
  return result;
}

// Works in a fixed order: mark, unlink, settle pending deletes, resolve conflicts, take
// candidates, remove the folder. Every failure returns `kept` as filled so far, so the caller
// still learns of the mark and of events waiting to be sent.
KeptTeardown delete_context_keeping_targets(lib::App& app, ManagedWorkspace& workspace,
                                            fs::self_writes::RecentSelfWrites& self_writes,
                                            sync::ManagedSyncRuntime& runtime,
                                            const std::filesystem::path& targets_path,
                                            const std::filesystem::path& state_path, std::string_view slug,
                                            const ArtifactId& id) {
  KeptTeardown kept;
  // Moves `kept` out, so a call must be returned at once and `kept` not used after it.
  auto fail = [&](std::string text) {
    kept.result = std::unexpected(std::move(text));
    return std::move(kept);
  };
  // Refused before the mark and the unlinking, so a later try starts from an untouched context.
  if (pr::write_in_flight(app)) return fail(std::string(kPullInProgress));

  auto targets = storage::load_targets(targets_path);
  if (!targets) return fail(std::move(targets.error()));
  // Counted before the unlinking, which may change the registry. A context not listed keeps the
  // count 0 and goes on.
  if (const auto listed = targets->by_context.find(std::string(slug)); listed != targets->by_context.end()) {
    kept.count = static_cast<std::uint32_t>(listed->second.size());
  }

  {
    auto held = runtime.lock();
    if (!held) return fail(std::string(sync::kSyncRuntimePoisoned));
    (*held)->clone.teardown_suppressed.insert(std::string(slug));
  }
  // Set once the insert is made and left set even if the unlinking fails and takes the mark back,
  // so the caller refreshes the watch roots either way.
  kept.marked = true;

  // No target may still be linked when the folder goes, or its next cycle withdraws
  // the copies.
  if (auto unlinked = target::unlink_context_targets(app, runtime, targets_path, state_path, slug); !unlinked) {
    // The one failure that takes the mark back, since targets may still be linked and the context
    // stays in use. Later failures leave it, as the targets are unlinked by then.
    if (auto held = runtime.lock()) (*held)->clone.teardown_suppressed.erase(std::string(slug));
    return fail(std::move(unlinked.error()));
  }

  {
    auto held = runtime.lock();
    if (!held) return fail(std::string(sync::kSyncRuntimePoisoned));
    // Collected and not sent, because the runtime mutex is held here; the caller sends them.
    kept.events = sync::pending_deletes::clear_context_pending_deletes(**held, *sync::withdrawal_records(app), slug);
  }

  // Copies of what each event needs, so the runtime mutex can be released before the first one is
  // sent.
  struct Open {
    sync::ConflictKey key;
    ipc::dto::ArtifactIdDto artifact;
    std::uint64_t revision = 0;
  };
  std::vector<Open> open;
  std::optional<std::uint64_t> generation;
  if (auto held = runtime.lock()) {
    const sync::CloneWorkingSets& clone = (*held)->clone;
    // The map holds the conflicts of all contexts, so the slug filters them. One without a
    // recorded revision is reported with revision 0.
    for (const auto& [key, active] : clone.active_conflicts) {
      if (key.context != slug) continue;
      const auto revision = clone.conflict_revisions.find(key);
      open.push_back({key, active.conflict.artifact_id,
                      revision == clone.conflict_revisions.end() ? 0 : revision->second});
    }
    generation = (*held)->config_generation;
  }
  // Empty only when the runtime was poisoned; the conflicts are then neither announced nor
  // cleared, and the delete goes on.
  if (generation) {
    for (Open& conflict : open) {
      (void)sync::log::log_and_emit(
          app, {kinds::ConflictResolved{conflict.key.context, conflict.key.relative_path, std::move(conflict.artifact),
                                        {}, false, 0, conflict.revision, *generation}});
    }
    if (auto held = runtime.lock()) {
      sync::CloneWorkingSets& clone = (*held)->clone;
      // Cleared after the revisions were read for the events, which would otherwise all say 0. The
      // mutex was free in between, so the sets are searched again by context and also lose what
      // was added meanwhile.
      std::erase_if(clone.conflict_revisions, [&](const auto& entry) { return entry.first.context == slug; });
      std::erase_if(clone.conflicted_keys, [&](const sync::ConflictKey& key) { return key.context == slug; });
    }
  }

  // Takes and gives back as the cascading road does, but the targets are already unlinked here: a
  // failure restores the candidates, not the links.
  auto taken = storage::take_dismissed(targets_path, slug);
  if (!taken) return fail(std::move(taken.error()));
  auto deleted = delete_locked(workspace, self_writes, id);
  if (!deleted) return fail(with_restored(targets_path, slug, *taken, std::move(deleted.error())));
  kept.result = std::move(deleted);
  // Set on this path alone, so the caller never announces kept copies for a folder that is still
  // there.
  kept.folder_removed = true;
  return kept;
}

// The unnamed guard is there for its lifetime: it keeps the repository lease until the command
// returns.
std::expected<DeleteResult, std::string> delete_artifact(repository_access::RepositoryGuard, lib::App& app,
                                                         lib::State<ManagedWorkspace> workspace,
                                                         lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                         lib::State<sync::ManagedSyncRuntime> runtime,
                                                         ipc::dto::ArtifactIdDto id, bool delete_from_targets) {
  const ArtifactId artifact = artifact_id_from_dto(id);
  if (const auto* context = std::get_if<ArtifactId::Context>(&artifact.value)) {
    return delete_context(app, *workspace, *self_writes, *runtime, artifact, context->slug, delete_from_targets);
  }
  auto deleted = delete_locked(*workspace, *self_writes, artifact);
  // `delete_locked` has released the workspace by now, so the runtime mutex is taken without it.
  if (deleted) push_approval(*runtime, artifact);
  return deleted;
}

}  // namespace veltrix_lib::commands
