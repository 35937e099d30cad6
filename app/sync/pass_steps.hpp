#pragma once
// What the native-layout pass and the provider passes do alike: the frame of one
// context's pass, its optional counters, the hold cycling with the write batch made
// durable before the state at the pass's end, churn counting and the automatic pause of a
// fighting target, the summary by which settled failures are cleared, and the
// withdrawal stage.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/pass_hold.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/repository_screening.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/provider.hpp"

namespace veltrix_lib::sync::repository_guard {
struct TargetScan;  // app/sync/target_repository_guard.hpp
}

namespace veltrix_lib::sync {

inline constexpr std::uint32_t kChurnAutoPauseThreshold = 4;

// What a run of the passes did, for measurements; production passes none.
struct PassCounters {
  std::uint64_t scans = 0;
  std::uint64_t state_loads = 0;
  std::uint64_t copies_read = 0;     // copies observed in targets
  std::uint64_t copies_written = 0;  // "pushed"
  std::uint64_t copies_removed = 0;  // "output_removed"
  std::uint64_t holds = 0;           // holds committed to the state cache
  std::uint64_t commits = 0;         // state file writes at the passes' durable points
  std::uint64_t flushes = 0;         // write batches made durable there
  std::uint64_t log_appends = 0;     // events handed to the activity log
  std::map<std::string, std::chrono::nanoseconds> phases;  // wall time by phase name
};

struct RunBatch;

// One context's pass; everything borrowed from the caller.
struct PassContext {
  lib::App& app;
  ManagedSyncRuntime& runtime;
  const std::filesystem::path& data_root;
  std::string_view context;
  fs::self_writes::RecentSelfWrites& self_writes;
  std::uint64_t outcome_seq = 0;  // the outcome counter when the cycle began
  PassCounters* counters = nullptr;
  // The state the cycle's planning read, when there is one: a provider pass chooses from
  // it which copies to look at before its hold, instead of reading the file again (the
  // hold's own reading decides).
  const veltrix::sync::SyncState* planned_state = nullptr;
  // Logged under `log_target`, followed by the error, when a hold's commit fails.
  std::string_view commit_warning{};
  std::string_view log_target{};
  // The planning's scan of the context, when there is one: a provider pass whose sources
  // kept their identities reuses its last plan of them.
  const repository_guard::TargetScan* scan = nullptr;
  // The run's one batch, when a run of several layouts makes them durable at once: the
  // pass writes into it and leaves its carried events there instead of ending itself.
  RunBatch* run_batch = nullptr;
  // The configuration generation its targets were confirmed at, when known: a pass
  // whose first hold finds another writes nothing, as the targets moved or went.
  std::optional<std::uint64_t> generation{};
  // Where each pass leaves the copies it wrote, when given: the poller's run over the
  // context takes back those of a target that was removed or moved before it ended.
  apply::WrittenPlaces* written = nullptr;
};

// Target id to the first key that reached the threshold and its count.
using AutoPauseCandidates = std::map<std::string, std::pair<std::string, std::uint32_t>>;

// A pass that left its end to the run: its carried events and flags, and the targets it
// pauses once its events are out.
struct DeferredPass {
  PassRun run;
  AutoPauseCandidates pauses;
  std::string who;
  std::string_view commit_warning;
  std::string_view log_target;
};

// The write batch shared by a run's layouts and the passes waiting for its durable point,
// in the order they ran.
struct RunBatch {
  apply::EffectContext& effects;
  std::vector<DeferredPass> passes;
};

// Ends the run of consecutive restorations of every copy of `target_id` and `provider`
// not in `restored`, and counts one more for each restored one; a count of 4 or more
// makes the target a candidate for the automatic pause (its first such key), except
// "global-auto", for which the native layout queues one `global_target_churning` in
// `events` when a count reaches exactly 4.
void record_churn(SyncRuntime& runtime, veltrix::sync::Provider provider, std::string_view target_id,
                  const std::set<std::string>& restored, AutoPauseCandidates& candidates,
                  std::vector<ipc::dto::sync_events::SyncEvent>& events);

// Counting starts again for a target about to be paused: every counter of it goes.
void forget_candidates_churn(SyncRuntime& runtime, const AutoPauseCandidates& candidates);

// After a failed commit: the counters of `provider` for these targets go.
void forget_churn(SyncRuntime& runtime, veltrix::sync::Provider provider, const std::set<std::string>& target_ids);

// Pauses each candidate in the registry, in target-id order; one whose pause was saved
// is reported as `target_auto_paused` (queued in `queued` when given), an unknown id
// silently passes, and a failure is logged under `log_target` as "<who> pass: could not
// pause target <id>: <error>". Takes the runtime lock only to read the registry's path.
void pause_candidates(lib::App& app, ManagedSyncRuntime& runtime, const AutoPauseCandidates& candidates,
                      std::string_view who, std::string_view log_target,
                      std::vector<ipc::dto::sync_events::SyncEvent>* queued = nullptr);

// A target's artifacts in one context: those whose every entry is `Synced`, and the others.
struct ArtifactSyncSummary {
  std::string context;
  std::set<veltrix::model::ArtifactId> synced;
  std::set<veltrix::model::ArtifactId> others;
};

ArtifactSyncSummary artifact_sync_summary(std::string_view context,
                                          const std::vector<repository_guard::PlanEntry>& entries);

// Drops the failed rows of `target_id` and `provider` (its id) recorded up to
// `outcome_seq` whose artifact the summary shows synced, or which belong to the
// summary's context and are not among its other artifacts.
void clear_settled_failures(DistributionOutcomes& outcomes, std::string_view target_id, std::string_view provider,
                            std::uint64_t outcome_seq, const ArtifactSyncSummary& summary);

// Commits the hold to the state cache (`commit_pass_hold`); its writes wait for the
// pass's durable point.
void commit_hold(const PassContext& pass, PassHold& hold, PassRun& run, apply::EffectContext& effects);

// Makes room for one more unit: with the budget spent, commits and releases the hold
// and opens the next. True with a budget left (`cycled` set when it reopened); false
// when the pass ends quietly; the reopening's error otherwise. Either way but true,
// `hold` is left empty.
std::expected<bool, std::string> make_room(const PassContext& pass, PassRun& run, apply::EffectContext& effects,
                                           std::optional<PassHold>& hold, bool& cycled);

// The withdrawal stage of one layout: notes the deferred withdrawals of the context and
// layout, runs `retries`, asks once whether a pull-request write runs, plans the
// candidates (`automatic`: the poller's mode) with the noted keys left out, and runs
// every row as one unit; once the stage has cycled the hold, each row asks again. Same
// result as `make_room`.
std::expected<bool, std::string> run_withdrawal_stage(
    const PassContext& pass, PassRun& run, apply::EffectContext& effects, std::optional<PassHold>& hold,
    veltrix::sync::Provider provider, const std::vector<apply::DeleteCandidate>& candidates, bool automatic,
    const std::function<void(const pending_deletes::WithdrawalRun&)>& retries);

// The pass's durable point (`state_durable_point` with `effects`, none without), then
// the carried events, counted; in a run with one batch, the counted events go to the
// batch's deferred passes instead. The copies `effects` wrote move to `pass.written`
// when it is given.
void finish_pass_run(const PassContext& pass, PassRun& run, apply::EffectContext* effects);

// Ends the run's deferred passes in order once its batch's durable point gave `durable`:
// each pass's carried events (`carried_events`), its commit warning logged on a failure,
// then its pauses (`pause_candidates`) with their events; the groups are the caller's to
// send, in order.
std::vector<log::EventGroup> finish_deferred_passes(lib::App& app, ManagedSyncRuntime& runtime, RunBatch& batch,
                                                    const std::expected<void, std::string>& durable);

// Adds the time since `since` to the counters' phase `name`.
void add_phase_time(PassCounters* counters, std::string_view name, std::chrono::steady_clock::time_point since);

namespace testing {
// Run inside each hold just before its commit, and between a released hold and the
// next opening; empty in the application.
inline std::function<void()> before_hold_commit;
inline std::function<void()> between_holds;
}  // namespace testing

}  // namespace veltrix_lib::sync
