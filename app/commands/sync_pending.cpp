// The conflict and pending-delete commands.
#include <utility>

#include "app/commands/sync.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/log.hpp"
#include "app/sync/removal.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "core/model/context_scope.hpp"
#include "core/model/identifiers.hpp"
#include "core/sync/provider.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::commands::sync {
namespace {

namespace engine = veltrix_lib::sync;
namespace kinds = ipc::dto::sync_events;
using veltrix::sync::Provider;

std::unexpected<std::string> poisoned() { return std::unexpected(std::string(engine::kSyncRuntimePoisoned)); }

// "codex" and "antigravity" name their layouts; anything else is the native one.
Provider layout_of(const std::optional<std::string>& provider) {
  if (provider) {
    if (auto named = veltrix::sync::provider_from_id(*provider)) return *named;
  }
  return Provider::claude;
}

// A pending deletion is named by what distribution records: a context folder's name, a
// path inside it (a skill's ends in "/") and a provider's name. Nothing else names one.
std::optional<std::string> pending_delete_refusal(std::string_view context, std::string_view relative,
                                                  const std::optional<std::string>& provider) {
  // The global slug skips the name check; any other context must pass it as a new folder name
  // would.
  if (context != veltrix::model::context_scope::kGlobalSlug) {
    if (auto fault = veltrix::model::new_name_fault("context", context)) return fault;
  }
  std::string_view inside = relative;
  // Only one trailing slash is dropped: "skills/a/" is checked as "skills/a", while "/" becomes
  // empty and is refused on the next line. The caller's string keeps its slash, so the key built
  // from it still tells a skill from a file.
  if (inside.ends_with('/')) inside.remove_suffix(1);
  if (inside.empty()) return std::string("the relative path is empty");
  if (auto fault = veltrix::model::new_path_fault("relative path", inside)) return fault;
  // Any other name is the native layout's, but never an option or a control character.
  if (provider) return veltrix::model::new_name_fault("provider", *provider);
  return std::nullopt;
}

// The key holds the id of the resolved layout, not the caller's text. An absent provider and an
// unknown name therefore give the same key as the native layout, and find the same pending entry.
engine::PendingDeleteKey key_of(const std::string& context, Provider provider, const std::string& relative) {
  return {context, std::string(veltrix::sync::provider_id(provider)), relative};
}

// The event carries `provider_name` where the key carries `provider_id`; do not swap one for the
// other.
kinds::SyncEvent resolved(const engine::PendingDeleteKey& key, ipc::dto::ArtifactIdDto artifact, Provider provider) {
  return {kinds::DeleteResolved{key.context, key.relative_path, std::move(artifact), engine::provider_name(provider)}};
}

// Call it with the runtime mutex released, as both callers do by closing the lock's scope first.
// An empty list is a success that logs and sends nothing.
std::expected<std::monostate, std::string> emitted(lib::App& app, std::vector<kinds::SyncEvent> events) {
  if (events.empty()) return std::monostate{};
  if (auto sent = engine::log::log_and_emit_all(app, std::move(events)); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return std::monostate{};
}

}  // namespace

std::expected<std::vector<SyncConflictIndexDto>, std::string> sync_conflict_index(repository_access::RepositoryGuard,
                                                                                  SyncRuntime runtime) {
  // The rows carry no texts, so only ids leave the mirror.
  auto held = runtime->lock();
  if (!held) return poisoned();
  // A reference into the runtime, valid only while `held` lives; the rows below therefore copy
  // what they take.
  const engine::CloneWorkingSets& clone = (*held)->clone;
  std::vector<SyncConflictIndexDto> rows;
  rows.reserve(clone.active_conflicts.size());
  for (const auto& [key, active] : clone.active_conflicts) {
    std::vector<std::string> target_ids;
    for (const auto& participant : active.conflict.participants) target_ids.push_back(participant.target_id);
    // Revisions live in a separate map. A conflict without one there is reported with revision 0
    // and keeps its row.
    const auto revision = clone.conflict_revisions.find(key);
    rows.push_back(SyncConflictIndexDto{key, active.conflict.artifact_id, std::move(target_ids),
                                        revision == clone.conflict_revisions.end() ? 0 : revision->second});
  }
  return rows;
}

std::expected<std::vector<SyncConflictDto>, std::string> sync_pending_conflicts(
    repository_access::RepositoryGuard, SyncRuntime runtime, std::optional<std::vector<SyncConflictKeyDto>> keys) {
  auto held = runtime->lock();
  if (!held) return poisoned();
  const auto& active = (*held)->clone.active_conflicts;
  std::vector<SyncConflictDto> bodies;
  if (!keys) {
    for (const auto& [key, entry] : active) bodies.push_back(entry.conflict);
    return bodies;
  }
  // A key with no conflict is skipped without an error, so the answer can be shorter than `keys`:
  // asking for A, X, A with X unknown gives two bodies, both of A. Match bodies by their content,
  // not by position.
  for (const SyncConflictKeyDto& key : *keys) {
    if (auto found = active.find(key); found != active.end()) bodies.push_back(found->second.conflict);
  }
  return bodies;
}

std::expected<std::vector<EclipsedProviderCopyDto>, std::string> sync_eclipsed_provider_copies(
    repository_access::RepositoryGuard, SyncRuntime runtime) {
  auto held = runtime->lock();
  if (!held) return poisoned();
  std::vector<EclipsedProviderCopyDto> copies;
  for (const auto& [key, copy] : (*held)->clone.eclipsed_copies) copies.push_back(copy);
  return copies;
}

std::expected<std::monostate, std::string> confirm_sync_delete(repository_access::RepositoryGuard, lib::App& app,
                                                               SyncRuntime runtime, std::string context,
                                                               std::string relative_path,
                                                               std::optional<std::string> target_id,
                                                               std::optional<std::string> provider) {
  // The names are checked before the notice, so a malformed request fails even while a well-formed
  // one would be a silent success.
  if (auto refused = pending_delete_refusal(context, relative_path, provider)) return std::unexpected(std::move(*refused));
  if (!integration::ownership_notice_seen(app)) return std::monostate{};
  const Provider layout = layout_of(provider);
  const engine::PendingDeleteKey key = key_of(context, layout, relative_path);
  // Declared outside the locked block, so that the events gathered inside can be sent after the
  // mutex is released.
  std::vector<kinds::SyncEvent> events;
  {
    // Held through the removals, the load and the commit: nothing else runs meanwhile.
    auto held = runtime->lock();
    if (!held) return poisoned();
    engine::SyncRuntime& sync = **held;
    engine::WithdrawalRecords& records = *engine::withdrawal_records(app);
    const auto pending = records.pending_deletes.find(key);
    if (pending == records.pending_deletes.end()) return std::monostate{};
    const ipc::dto::ArtifactIdDto artifact = pending->second.artifact_id;
    // A copy, which the filter below may shrink. The pending entry itself stays whole until the
    // state is committed.
    std::vector<engine::PendingDeleteTarget> targets = pending->second.targets;
    if (target_id) {
      std::erase_if(targets, [&](const engine::PendingDeleteTarget& target) { return target.target_id != *target_id; });
    }
    // Reached when `target_id` names no target of this entry; like a missing entry, it counts as
    // success and changes nothing.
    if (targets.empty()) return std::monostate{};

    const std::filesystem::path state_path = sync.state_path;
    // Loaded before the first removal, so a state that cannot be read stops the command with every
    // copy still in place.
    auto state = engine::storage::load_sync_state_checked(app, state_path);
    if (!state) return std::unexpected(std::move(state.error()));
    // All targets share one state and one event list, so a single commit after the loop covers the
    // whole confirmation. A failure on one target does not stop the others.
    for (const engine::PendingDeleteTarget& target : targets) {
      const auto result = engine::apply::sync_delete_at(app, sync, target.target_path, target.target_id,
                                                        target.worktree_dirs, context, layout, relative_path, artifact,
                                                        *state, events);
      // The user has already agreed to this removal, so a copy that could not go is kept as a
      // confirmed retry. It is keyed by context, provider, target and path: a second failure of
      // the same copy replaces its record and adds none.
      if (result == engine::apply::SyncDeleteResult::Failed || result == engine::apply::SyncDeleteResult::Blocked) {
        records.confirmed_delete_retries.insert_or_assign(
            engine::WithdrawalCandidate{context, key.provider, target.target_id, relative_path},
            engine::ConfirmedDeleteRetry{artifact, context, target.target_id, relative_path, target.target_path,
                                         target.inside_git_worktree, target.worktree_dirs,
                                         static_cast<std::uint8_t>(layout)});
      }
    }
    // Must come before the entry is settled: returning here leaves the pending deletion in place,
    // so it can be confirmed again. The events gathered so far are dropped, while retry records
    // made in the loop remain.
    if (auto committed = engine::storage::commit_sync_state_checked(app, state_path, *state); !committed) {
      return std::unexpected(std::move(committed.error()));
    }
    const auto settled = records.pending_deletes.find(key);
    // With one target named, only that target leaves the entry. For targets A and B, confirming A
    // leaves B pending, and confirming B later empties the entry, which is then erased. Without
    // `target_id` the entry goes at once.
    if (target_id) {
      std::erase_if(settled->second.targets,
                    [&](const engine::PendingDeleteTarget& target) { return target.target_id == *target_id; });
    }
    if (!target_id || settled->second.targets.empty()) records.pending_deletes.erase(settled);
    // A confirmation overrides an earlier refusal of the same key.
    sync.clone.declined_deletes.erase(key);
    // Appended last, so listeners get the outcome of each removal before the resolution.
    events.push_back(resolved(key, artifact, layout));
  }
  return emitted(app, std::move(events));
}

std::expected<std::monostate, std::string> decline_sync_delete(repository_access::RepositoryGuard, lib::App& app,
                                                               SyncRuntime runtime, std::string context,
                                                               std::string relative_path,
                                                               std::optional<std::string> provider) {
  // The same name checks as for a confirmation, but the ownership notice is not consulted, as
  // declining removes no copy.
  if (auto refused = pending_delete_refusal(context, relative_path, provider)) return std::unexpected(std::move(*refused));
  const Provider layout = layout_of(provider);
  const engine::PendingDeleteKey key = key_of(context, layout, relative_path);
  std::vector<kinds::SyncEvent> events;
  {
    // The decline is recorded before the pending entry is looked up, so it holds even when nothing
    // was pending. Declining twice sends nothing the second time, because the entry is already
    // gone.
    auto held = runtime->lock();
    if (!held) return poisoned();
    (*held)->clone.declined_deletes.insert(key);
    engine::WithdrawalRecords& records = *engine::withdrawal_records(app);
    if (auto pending = records.pending_deletes.find(key); pending != records.pending_deletes.end()) {
      // The event is built first, because erasing the entry destroys the artifact id it needs.
      events.push_back(resolved(key, pending->second.artifact_id, layout));
      records.pending_deletes.erase(pending);
    }
  }
  return emitted(app, std::move(events));
}

}  // namespace veltrix_lib::commands::sync
