#pragma once
// One complete, blocking sync run of one target ("Sync now"): its gates, the scan and
// native-layout plan of its context, the repository guard, the Codex and Antigravity
// passes, then, under one hold of the runtime mutex, the screening, the native-layout
// writes, the withdrawals, the durable point of every layout's copies (one flush, one
// journal record) and the state commit; the run's events leave after the mutex is
// released, the passes' first, in one append of the log, followed by `cycle_completed`. The poller's cycle runs the same
// building blocks through its own passes and does not call this. A run over files
// nothing touched since a pass that found nothing to do only looks after its gates
// (`quiet_cycle::begin_run`) and sends only `cycle_completed`.
//
// Lock order: the runtime mutex, then the pull-request runtime's and the store's locks
// inside it. The guard and the provider passes take the runtime mutex themselves.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/sync.hpp"
#include "app/lib/app.hpp"
#include "app/sync/claude_plan.hpp"
#include "app/sync/refusals.hpp"
#include "app/sync/runtime.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::sync::target_run {

inline constexpr std::string_view kProfileNotMigrated = "the profile has not been migrated to this version yet";
inline constexpr std::string_view kPullInFlight = "a git pull is in flight — retry in a moment";
inline constexpr std::string_view kRootMissing =
    "the target folder no longer exists on disk — remove the target or reconfigure its path";
inline constexpr std::string_view kRepositoryNotPrepared = "the target's repository could not be prepared: ";
inline constexpr std::string_view kNotWritable = "nothing was written into the target: ";
inline constexpr std::string_view kTargetLeft =
    "the target was removed or moved while it synced: the copies written into its old folder were taken back";
inline constexpr std::string_view kNotDistributed = "Some files could not be distributed; check sync activity";

// How a run that did not fail ended: it did its work, or the ownership notice was not
// accepted yet and it touched nothing (its caller then reports no first sync).
enum class RunEnd { completed, before_notice };

// A run that did not fail: how it ended, the copies it wrote in every layout, the
// sources it refused because their validation refuses them (each artifact once), and
// the copies it could not write or withdraw for another reason.
// Beside them, for the standing, the validation's refusals among the context's sources
// as the run judged them or as the look it trusted vouches (none when it read neither);
// they are no part of the report's value.
struct RunReport {
  RunEnd end = RunEnd::completed;
  std::uint64_t copies_written = 0;
  std::vector<ipc::dto::sync::NotDeployableDto> not_deployable;
  std::vector<ipc::dto::sync::FailedCopyDto> failed;
  std::optional<Refusals> refusals = std::nullopt;
  friend bool operator==(const RunReport& a, const RunReport& b) {
    return a.end == b.end && a.copies_written == b.copies_written && a.not_deployable == b.not_deployable &&
           a.failed == b.failed;
  }
};

// The target's standing beside a run's report: the copies recorded in place in every
// layout, and every source of its context that the validation refuses (each artifact
// once, in source order) with the finding; a refused source never deployed to the
// target says so rather than promising a kept copy.
struct TargetStanding {
  std::uint64_t copies_in_place = 0;
  std::vector<ipc::dto::sync::NotDeployableDto> not_deployable;
};

// Reads the standing of `target_id` of `context` (the clone at `data_root`); with
// `judged` (a run's `refusals`), its sources are not scanned again. Fails with the
// scan's or the state load's text.
std::expected<TargetStanding, std::string> target_standing(
    lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
    std::string_view target_id, const Refusals* judged = nullptr);

// The plan of one run with the state it was made from: the target's own records only.
struct PreparedScan {
  veltrix::sync::SyncState state;
  ClaudePlan plan;
  Refusals refusals;  // the scan's
};

// Scans the context's sources, loads the target's records (clone check first) and builds the
// target's native-layout plan. Fails with the scan's, the load's or the plan's text.
std::expected<PreparedScan, std::string> prepare_scan(lib::App& app, ManagedSyncRuntime& runtime,
                                                      const std::filesystem::path& data_root, std::string_view context,
                                                      std::string_view target_id, const std::filesystem::path& root,
                                                      const std::vector<std::string>& worktree_dirs);

// Runs the target `target_id` of `context` at `root` (the home folder for
// "global-auto"). Ignores the target's pause and "Pause all" (its provider passes do
// not). Fails with "sync runtime lock poisoned", the three gate texts above, the
// texts of the scan, the plan, the state load and the effect context, "nothing was
// written into the target: " and why its folder may not be written, "the target was
// removed or moved while it synced: …" (what the run wrote there is taken back), "the target's
// repository could not be prepared: " and the recorded error, a send's text, or, once
// every event was sent, "Some files could not be distributed; check sync activity" when
// the run failed with no copy to name. The copies that failed for another reason than
// their source's refusal are the report's `failed`, the refusals its `not_deployable`.
std::expected<RunReport, std::string> sync_target_once(lib::App& app, ManagedSyncRuntime& runtime,
                                                    const std::filesystem::path& data_root, std::string_view context,
                                                    std::string_view target_id, const std::filesystem::path& root,
                                                    fs::self_writes::RecentSelfWrites& self_writes,
                                                    const std::vector<std::string>& worktree_dirs);

namespace testing {
// Runs at the start of every run and just before a run's state commit, with the runtime
// mutex held for the latter; empty in the application.
inline std::function<void()> before_run;
// Runs once the provider passes wrote their copies, before the native layout's part.
inline std::function<void()> before_native_layout;
inline std::function<void()> before_state_commit;
}  // namespace testing

}  // namespace veltrix_lib::sync::target_run
