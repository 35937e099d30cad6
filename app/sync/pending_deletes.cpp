/*
 * Decides which deployed copies are withdrawn once their source is gone or a draft, and carries
 * the removals out. `plan_withdrawals` groups candidates by provider and path, filters them by
 * source, approval, decline and debounce, and yields rows; `withdraw_row` judges each row again
 * through `decide_withdrawal` before deleting, because the state may have changed since planning.
 * A removal that fails becomes a deferred deletion, which `retry_removal` takes up later. Pending
 * deletes and deferred deletions live in the run's records, while approvals, declines and debounce
 * counts live in the runtime's `clone`.
 */
#include "app/sync/pending_deletes.hpp"

#include <algorithm>
#include <utility>

#include "app/data/paths.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/provider_sync/name_collision.hpp"
#include "app/sync/removal.hpp"
#include "app/sync/repository_screening.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::pending_deletes {
namespace {

namespace kinds = ipc::dto::sync_events;
using apply::SyncDeleteResult;

// Candidates carry their provider as a one-byte code, while the keys of the records hold its text
// id; the cast expects a valid code.
std::string_view id_of(std::uint8_t provider) { return veltrix::sync::provider_id(static_cast<Provider>(provider)); }

// Names one copy in one target. Debounce counts and deferred deletions use this key, so each
// target's copy is counted and retried by itself.
WithdrawalCandidate candidate_key(std::string_view context, const DeleteCandidate& candidate) {
  return {std::string(context), std::string(id_of(candidate.provider)), candidate.target_id, candidate.relative};
}

// Has no target in it: a pending delete or a decline applies to the copies of a file in all
// targets of that context and provider.
PendingDeleteKey pending_key(std::string_view context, std::string_view provider, std::string_view relative) {
  return {std::string(context), std::string(provider), std::string(relative)};
}

// Claude's snapshots are looked up with no provider id, the other providers' with theirs.
std::optional<std::string_view> snapshot_key(Provider provider) {
  if (provider == Provider::claude) return std::nullopt;
  return veltrix::sync::provider_id(provider);
}

// What the data folder says about a source whose copies may go.
enum class Source { kept_memory, invalid, draft, present, absent };

struct SourceCheck {
  Source source = Source::absent;
  CopyFailure error;  // for `invalid`
};

// The memory test (its own failure is left to the validity test), the validity test
// and the draft probe, in that order.
SourceCheck check_source(const WithdrawalRun& run, std::string_view relative) {
  auto keeps = scan::memory_keeps_claude_md(run.data_root, run.context, relative);
  // A path kept by memory wins even if the source would fail the validity test, so such a copy is
  // left alone without a failure event.
  if (keeps && *keeps) return {Source::kept_memory, {}};
  if (auto valid = scan::inspect_source(run.data_root, run.context, relative); !valid) {
    return {Source::invalid, std::move(valid.error())};
  }
  switch (commands::is_draft_context_file(run.data_root, run.context, relative)) {
    case commands::DraftAnswer::draft:
      return {Source::draft, {}};
    case commands::DraftAnswer::present:
      return {Source::present, {}};
    case commands::DraftAnswer::absent:
      return {Source::absent, {}};
  }
  return {Source::absent, {}};
}

bool in_tracked_skill_folder(const WithdrawalRun& run, const DeleteCandidate& candidate) {
  return repository_guard::in_published_skill_folder(run.runtime, candidate.target_root,
                                                     static_cast<Provider>(candidate.provider), run.context,
                                                     candidate.relative);
}

// An empty prefix covers the whole context. A folder is covered only when written with its slash:
// "skills/a/" covers "skills/a/x.md", while "skills/a" covers just itself and not
// "skills/ab/x.md".
bool approval_covers(std::string_view prefix, std::string_view relative) {
  if (prefix.empty() || prefix == relative) return true;
  return prefix.ends_with('/') && relative.starts_with(prefix);
}

// Does not look at the age of an approval; `plan_withdrawals` drops the expired ones before it
// asks.
bool approved(const WithdrawalRun& run, std::string_view relative) {
  return std::ranges::any_of(run.runtime.clone.delete_approvals, [&](const DeleteApproval& approval) {
    return approval.context == run.context && approval_covers(approval.prefix, relative);
  });
}

void drop_expired_approvals(SyncRuntime& runtime) {
  const auto now = approval_now();
  std::erase_if(runtime.clone.delete_approvals, [&](const DeleteApproval& approval) {
    // The age is cut to whole seconds, and an approval exactly as old as the limit is already
    // expired.
    return std::chrono::duration_cast<std::chrono::seconds>(now - approval.granted_at) >= kDeleteApprovalTtl;
  });
}

SyncEvent resolved_event(const PendingDeleteKey& key, const PendingDelete& pending) {
  std::optional<std::string> provider;
  // The event leaves the provider empty for claude and names it for the others.
  if (key.provider != "claude") provider = key.provider;
  return {kinds::DeleteResolved{key.context, key.relative_path, pending.artifact_id, provider}};
}

void append_resolved(const WithdrawalRun& run, const PendingDeleteKey& key, const PendingDelete& pending) {
  run.events.push_back(resolved_event(key, pending));
}

// Resolves and forgets everything a context under teardown holds.
void settle_teardown(const WithdrawalRun& run, bool automatic) {
  // Outside an automatic cycle the records of a context under teardown stay as they are.
  if (!automatic) return;
  std::vector<SyncEvent> resolved = clear_context_pending_deletes(run.runtime, run.records, run.context);
  run.events.insert(run.events.end(), std::make_move_iterator(resolved.begin()),
                    std::make_move_iterator(resolved.end()));
}

bool in_providers(std::span<const Provider> providers, std::string_view id) {
  return std::ranges::any_of(providers, [&](Provider p) { return veltrix::sync::provider_id(p) == id; });
}

// After an automatic cycle: pending deletes, declines and counters of this context and
// these layouts that the cycle did not bring back are gone.
void prune_after_cycle(const WithdrawalRun& run, std::span<const Provider> providers, const std::set<GroupKey>& had,
                       const std::set<WithdrawalCandidate>& seen) {
  CloneWorkingSets& clone = run.runtime.clone;
  const auto ours = [&](const std::string& context, const std::string& provider) {
    return context == run.context && in_providers(providers, provider);
  };
  for (auto it = run.records.pending_deletes.begin(); it != run.records.pending_deletes.end();) {
    // `had` holds each group the cycle brought, even one whose copies were all excluded or kept,
    // so its pending delete survives. The debounce counters below go by the narrower `seen`, so a
    // copy that was kept, approved or declined starts counting afresh.
    if (!ours(it->first.context, it->first.provider) || had.contains({it->first.provider, it->first.relative_path})) {
      ++it;
      continue;
    }
    // The event is built from the entry, so it must be appended before the erase, which then gives
    // the next valid iterator.
    append_resolved(run, it->first, it->second);
    it = run.records.pending_deletes.erase(it);
  }
  std::erase_if(clone.declined_deletes, [&](const PendingDeleteKey& key) {
    return ours(key.context, key.provider) && !had.contains({key.provider, key.relative_path});
  });
  std::erase_if(clone.withdrawal_debounce, [&](const auto& entry) {
    return ours(entry.first.context, entry.first.provider) && !seen.contains(entry.first);
  });
}

bool retry_one(const WithdrawalRun& run, const DeferredDeletion& deferred) {
  return retry_removal(run, RetriedRemoval{static_cast<Provider>(deferred.provider), deferred.target_id,
                                           deferred.target_root, deferred.worktree_dirs, deferred.relative_path,
                                           deferred.artifact_id});
}

template <class Selects>
void retry_deferred(const WithdrawalRun& run, Provider provider, Selects selects) {
  // Keys are collected first because the loop below erases from the same map, which would
  // invalidate an iterator standing on the erased entry.
  std::vector<WithdrawalCandidate> keys;
  for (const auto& [key, deferred] : run.records.deferred_deletions) {
    if (key.context == run.context && key.provider == veltrix::sync::provider_id(provider) && selects(key.target_id)) {
      keys.push_back(key);
    }
  }
  for (const WithdrawalCandidate& key : keys) {
    // Looked up afresh for each key, so an entry that went meanwhile is skipped. The copy below
    // keeps the retry independent of the map's contents.
    const auto found = run.records.deferred_deletions.find(key);
    if (found == run.records.deferred_deletions.end()) continue;
    const DeferredDeletion deferred = found->second;
    if (retry_one(run, deferred)) run.records.deferred_deletions.erase(key);
  }
}

}  // namespace

// Forgets the context's pending deletes, declines and debounce counts, and returns one event per
// pending delete for the caller to send. Deferred deletions and approvals are not touched.
std::vector<SyncEvent> clear_context_pending_deletes(SyncRuntime& runtime, WithdrawalRecords& records,
                                                     std::string_view context) {
  std::vector<SyncEvent> events;
  for (auto it = records.pending_deletes.begin(); it != records.pending_deletes.end();) {
    if (it->first.context != context) {
      ++it;
      continue;
    }
    events.push_back(resolved_event(it->first, it->second));
    it = records.pending_deletes.erase(it);
  }
  CloneWorkingSets& clone = runtime.clone;
  std::erase_if(clone.declined_deletes, [&](const PendingDeleteKey& key) { return key.context == context; });
  std::erase_if(clone.withdrawal_debounce, [&](const auto& entry) { return entry.first.context == context; });
  return events;
}

// True means the removal is settled and its deferred entry can be dropped; false keeps the entry
// for another try. A draft or absent source goes on to the deletion.
bool retry_removal(const WithdrawalRun& run, const RetriedRemoval& removal) {
  const SourceCheck source = check_source(run, removal.relative);
  if (source.source == Source::kept_memory) return false;
  if (source.source == Source::invalid) {
    push_failure_event(run.events, removal.target_id, removal.artifact_id, removal.provider, source.error);
    return false;
  }
  // The source is back, so the copy is wanted again and the removal counts as settled without
  // touching it. Copies in a published skill folder are the exception and are still removed.
  if (source.source == Source::present &&
      !repository_guard::in_published_skill_folder(run.runtime, removal.target_root, removal.provider, run.context,
                                                   removal.relative)) {
    return true;
  }
  const SyncDeleteResult result =
      apply::sync_delete_at(run.app, run.runtime, removal.target_root, removal.target_id, removal.worktree_dirs,
                            run.context, removal.provider, removal.relative, removal.artifact_id, run.state, run.events,
                            run.effects);
  // Results such as `Changed` or `Untouched` also end the retrying; only a failed or blocked
  // deletion is worth another attempt.
  return result != SyncDeleteResult::Failed && result != SyncDeleteResult::Blocked;
}

std::chrono::steady_clock::time_point approval_now() {
  if (testing::approval_clock) return testing::approval_clock();
  return std::chrono::steady_clock::now();
}

// Must be called right after the group's rows are appended, because it counts matching rows from
// the end until the first that differs. With rows A, B, B, registering B gives 2 rows left.
void register_withdrawal_group(WithdrawalPlan& plan, Provider provider, std::string_view relative,
                               bool resolve_with_event) {
  const std::uint8_t code = static_cast<std::uint8_t>(provider);
  std::size_t count = 0;
  for (auto row = plan.rows.rbegin(); row != plan.rows.rend(); ++row) {
    if (row->candidate.provider != code || row->candidate.relative != relative) break;
    ++count;
  }
  plan.groups[GroupKey{std::string(veltrix::sync::provider_id(provider)), std::string(relative)}] =
      WithdrawalGroup{count, false, false, resolve_with_event};
}

WithdrawalPlan plan_withdrawals(const WithdrawalRun& run, const std::vector<DeleteCandidate>& candidates,
                                const std::set<WithdrawalCandidate>& excluded, bool write_in_flight, bool automatic,
                                std::span<const Provider> providers) {
  WithdrawalPlan plan;
  CloneWorkingSets& clone = run.runtime.clone;
  // A context under teardown gets an empty plan, so no withdrawal starts from here.
  if (clone.teardown_suppressed.contains(std::string(run.context))) {
    settle_teardown(run, automatic);
    return plan;
  }
  // Has to precede the `approved` tests below, which would otherwise accept an approval past its
  // time.
  drop_expired_approvals(run.runtime);

  // Grouping puts the rows of one file next to each other, as `register_withdrawal_group` needs.
  // The pointers refer into `candidates`, which must stay unchanged until the plan is built.
  std::map<GroupKey, std::vector<const DeleteCandidate*>> groups;
  for (const DeleteCandidate& candidate : candidates) {
    groups[GroupKey{std::string(id_of(candidate.provider)), candidate.relative}].push_back(&candidate);
  }
  std::set<GroupKey> had;
  std::set<WithdrawalCandidate> seen;
  for (auto& [key, members] : groups) {
    // Recorded before the exclusions, so a group whose copies are all waiting as deferred
    // deletions still counts as brought back when pruning.
    had.insert(key);
    std::erase_if(members, [&](const DeleteCandidate* c) { return excluded.contains(candidate_key(run.context, *c)); });
    if (members.empty()) continue;
    const Provider provider = static_cast<Provider>(members.front()->provider);
    const std::string& relative = key.second;

    // One check serves the whole group, since its members share the same source path.
    const SourceCheck source = check_source(run, relative);
    if (source.source == Source::kept_memory) continue;
    if (source.source == Source::invalid) {
      for (const DeleteCandidate* c : members) {
        push_failure_event(run.events, c->target_id, c->artifact_id, provider, source.error);
      }
      continue;
    }
    const bool drafted = source.source == Source::draft;
    if (source.source == Source::present) {
      // With the source still there, the only copies that may go are provider copies and those in
      // a published skill folder.
      std::erase_if(members,
                    [&](const DeleteCandidate* c) { return !c->provider_copy && !in_tracked_skill_folder(run, *c); });
      if (members.empty()) continue;
    }
    // An approval overrides an earlier decline, the debounce and a write in flight. Its group
    // resolves without an event, and the decline is dropped so that it cannot block the file
    // later.
    if (approved(run, relative)) {
      for (const DeleteCandidate* c : members) plan.rows.push_back(WithdrawalRow{*c, drafted, true, false});
      register_withdrawal_group(plan, provider, relative, false);
      clone.declined_deletes.erase(pending_key(run.context, key.first, relative));
      continue;
    }
    if (clone.declined_deletes.contains(pending_key(run.context, key.first, relative))) continue;

    // Marked as seen before the test for a write in flight, so that such a cycle neither raises
    // the debounce counts nor lets pruning reset them.
    for (const DeleteCandidate* c : members) seen.insert(candidate_key(run.context, *c));
    if (write_in_flight) continue;
    // A run that is not automatic plans its rows at once, with no debounce.
    if (!automatic) {
      for (const DeleteCandidate* c : members) plan.rows.push_back(WithdrawalRow{*c, drafted, false, false});
      register_withdrawal_group(plan, provider, relative, true);
      continue;
    }
    bool waiting = false;
    bool appended = false;
    for (const DeleteCandidate* c : members) {
      std::uint32_t& count = clone.withdrawal_debounce[candidate_key(run.context, *c)];
      if (count < UINT32_MAX) ++count;
      // A copy must come up in enough cycles before it is withdrawn. One whose count was a single
      // step short gets its row now, while another target's copy that appeared later still waits.
      if (count >= kCleanDeleteDebounceCycles) {
        plan.rows.push_back(WithdrawalRow{*c, drafted, false, true});
        appended = true;
      } else {
        waiting = true;
      }
    }
    // While one member still waits, the group is left unregistered, so the rows that do run cannot
    // resolve the pending delete too early.
    if (appended && !waiting) register_withdrawal_group(plan, provider, relative, true);
  }
  // Pruning is right only after an automatic cycle: other callers may pass the candidates of a
  // single target, and records absent from those would be taken for obsolete.
  if (automatic) prune_after_cycle(run, providers, had, seen);
  return plan;
}

Decision decide_withdrawal(const WithdrawalRun& run, const WithdrawalRow& row,
                           const veltrix::sync::FileSyncSnapshot* recorded, WithdrawMode mode) {
  const CloneWorkingSets& clone = run.runtime.clone;
  const DeleteCandidate& candidate = row.candidate;
  if (clone.teardown_suppressed.contains(std::string(run.context))) return Decision::refused;
  // With no snapshot there is nothing to delete, yet `withdraw_row` counts this answer as done, so
  // the group can still be resolved.
  if (recorded == nullptr) return Decision::nothing_recorded;
  // The copy already waits as a deferred deletion and is left to the retry path.
  if (run.records.deferred_deletions.contains(candidate_key(run.context, candidate))) return Decision::keep;
  const Provider provider = static_cast<Provider>(candidate.provider);
  const SourceCheck source = check_source(run, candidate.relative);
  if (source.source == Source::kept_memory) return Decision::keep;
  if (source.source == Source::invalid) {
    push_failure_event(run.events, candidate.target_id, candidate.artifact_id, provider, source.error);
    return Decision::keep;
  }
  if (source.source == Source::present) {
    // A source that exists again normally saves the copy. A provider copy still goes if its agent
    // lost a name collision, and another copy if it lies in a published skill folder.
    const bool may = candidate.provider_copy
                         ? provider_sync::agent_lost_name_collision(provider, run.data_root, run.context,
                                                                   candidate.relative)
                         : in_tracked_skill_folder(run, candidate);
    if (!may) return Decision::keep;
  }
  // Comes before the decline and the write in flight, so neither stops an approved row, though
  // teardown and the source checks above still do.
  if (row.approved) return Decision::withdraw;
  if (clone.declined_deletes.contains(pending_key(run.context, id_of(candidate.provider), candidate.relative))) {
    return Decision::refused;
  }
  // Unlike `keep`, `hold` marks the group as blocked and leaves the debounce count in place, so
  // the copy is due again in the next automatic cycle.
  if (mode == WithdrawMode::write_in_flight) return Decision::hold;
  return Decision::withdraw;
}

namespace {

// The file a withdrawn copy held, within its skill's folder, when it is one of the
// skill's other files: the skill itself lives on.
std::optional<std::string> asset_of_skill(const DeleteCandidate& candidate) {
  // For the skill "pdf", "skills/pdf/ref/a.md" gives "ref/a.md". "skills/pdf/SKILL.md" gives
  // nothing, as its removal means the skill itself went.
  const auto* skill = std::get_if<ipc::dto::ArtifactIdDto::Skill>(&candidate.artifact_id.value);
  if (skill == nullptr) return std::nullopt;
  const std::string folder = "skills/" + skill->slug + "/";
  if (!candidate.relative.starts_with(folder)) return std::nullopt;
  std::string file = candidate.relative.substr(folder.size());
  if (file.empty() || file == "SKILL.md") return std::nullopt;
  return file;
}

}  // namespace

void withdraw_row(WithdrawalPlan& plan, std::size_t index, const WithdrawalRun& run, WithdrawMode mode) {
  const WithdrawalRow row = plan.rows.at(index);
  const DeleteCandidate& candidate = row.candidate;
  const Provider provider = static_cast<Provider>(candidate.provider);
  Decision decision = Decision::withdraw;
  // A forced row skips the decision altogether, including its fresh look at the source, the
  // declines and the deferred deletions.
  if (mode != WithdrawMode::forced) {
    decision = decide_withdrawal(
        run, row, run.state.file_snapshot(run.context, candidate.target_id, snapshot_key(provider), candidate.relative),
        mode);
  }
  // Once the row is decided its count is used up, so the copy would have to pass the whole
  // debounce again. A held row keeps its count.
  if (row.debounced && (decision != Decision::hold || mode == WithdrawMode::forced)) {
    run.runtime.clone.withdrawal_debounce.erase(candidate_key(run.context, candidate));
  }

  bool blocked = decision == Decision::hold || decision == Decision::refused;
  if (decision == Decision::withdraw) {
    bool source_present = false;
    if (candidate.provider_copy) {
      // Both a draft and a regular source count as present here. It is read so that removing a
      // provider copy whose source lives on is not reported below as an upstream delete.
      source_present = commands::is_draft_context_file(run.data_root, run.context, candidate.relative) !=
                       commands::DraftAnswer::absent;
    }
    const SyncDeleteResult result =
        apply::sync_delete_at(run.app, run.runtime, candidate.target_root, candidate.target_id, candidate.worktree_dirs,
                              run.context, provider, candidate.relative, candidate.artifact_id, run.state, run.events,
                              run.effects);
    switch (result) {
      case SyncDeleteResult::Removed:
        // A drafted row is reported as an undeployed draft even when it was approved; other
        // approved removals add no event here.
        if (row.drafted) {
          run.events.push_back({kinds::UndeployedDraft{candidate.target_id, candidate.artifact_id}});
        } else if (!row.approved && !(candidate.provider_copy && source_present)) {
          run.events.push_back({kinds::PropagatedUpstreamDelete{candidate.target_id, candidate.artifact_id,
                                                                asset_of_skill(candidate)}});
        }
        break;
      case SyncDeleteResult::Failed: {
        const auto place = commands::target_path_of_context_file(provider, run.context, candidate.relative);
        // Stores what a later retry needs, replacing an older entry for the same copy. The group
        // is not blocked by this: the deferred entry now carries the unfinished removal, so the
        // pending delete may be resolved.
        run.records.deferred_deletions.insert_or_assign(
            candidate_key(run.context, candidate),
            DeferredDeletion{std::string(run.context), candidate.target_id, candidate.relative,
                             place.value_or(std::filesystem::path()), candidate.artifact_id, candidate.provider,
                             candidate.target_root, candidate.worktree_dirs, candidate.provider_copy, row.drafted,
                             row.approved});
        break;
      }
      case SyncDeleteResult::Blocked:
        // Keeps the group's pending delete in place, as a hold or refusal does.
        blocked = true;
        break;
      case SyncDeleteResult::Published:
      case SyncDeleteResult::Changed:
      case SyncDeleteResult::Untouched:
        break;
    }
  }

  const GroupKey key{std::string(id_of(candidate.provider)), candidate.relative};
  const auto found = plan.groups.find(key);
  // Rows of a group in which a copy was still waiting have no entry here, so they end without
  // resolving anything.
  if (found == plan.groups.end()) return;
  WithdrawalGroup& group = found->second;
  if (blocked) group.blocked = true;
  if (decision == Decision::withdraw || decision == Decision::nothing_recorded) group.done_some = true;
  if (group.rows_left > 0) --group.rows_left;
  // The pending delete is settled by the group's last row, if none was blocked and at least one
  // was done. Removed, kept, removed settles it at the third row; three kept rows do not, and one
  // refused row prevents it for the whole group.
  if (group.rows_left != 0 || group.blocked || !group.done_some) return;
  if (group.resolve_with_event) {
    resolve_pending_delete(run, provider, candidate.relative);
  } else {
    run.records.pending_deletes.erase(pending_key(run.context, key.first, candidate.relative));
  }
}

// Sends the event only if a pending delete was recorded, but forgets a decline in either case. The
// separate `key` stays usable after the entry is erased.
void resolve_pending_delete(const WithdrawalRun& run, Provider provider, std::string_view relative) {
  const PendingDeleteKey key = pending_key(run.context, veltrix::sync::provider_id(provider), relative);
  CloneWorkingSets& clone = run.runtime.clone;
  if (auto found = run.records.pending_deletes.find(key); found != run.records.pending_deletes.end()) {
    append_resolved(run, found->first, found->second);
    run.records.pending_deletes.erase(found);
  }
  clone.declined_deletes.erase(key);
}

// Plans as a non-automatic run with no write in flight, so there is no debounce and no pruning of
// other targets' records. Source checks and declines still filter the candidates during planning;
// the rows that remain are then forced through.
void withdraw_for_target(const WithdrawalRun& run, const std::vector<DeleteCandidate>& candidates) {
  const Provider claude[] = {Provider::claude};
  WithdrawalPlan plan = plan_withdrawals(run, candidates, {}, false, false, claude);
  for (std::size_t i = 0; i < plan.rows.size(); ++i) withdraw_row(plan, i, run, WithdrawMode::forced);
}

// Without a target id the deferred claude deletions of all targets in the run's context are
// retried.
void retry_deferred_claude_deletes(const WithdrawalRun& run, std::optional<std::string_view> target_id) {
  retry_deferred(run, Provider::claude, [&](const std::string& id) { return !target_id || id == *target_id; });
}

}  // namespace veltrix_lib::sync::pending_deletes

namespace veltrix_lib::sync::provider_sync {

// Does the same for a given provider and a set of targets. No set means all targets, whereas an
// empty set selects none.
void retry_deferred_withdrawals(Provider provider, const pending_deletes::WithdrawalRun& run,
                                const std::optional<std::set<std::string>>& targets) {
  pending_deletes::retry_deferred(run, provider,
                                  [&](const std::string& id) { return !targets || targets->contains(id); });
}

}  // namespace veltrix_lib::sync::provider_sync
