#include "app/sync/poll_round.hpp"

#include <utility>

#include "app/sync/claude_pass.hpp"
#include "app/sync/clone_check.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::polling {

std::vector<TargetPlan> poll_sync_round(lib::App& app, ManagedSyncRuntime& runtime,
                                        const std::filesystem::path& data_root, std::string_view context,
                                        const std::vector<apply::ActiveTarget>& targets, PassCounters* counters,
                                        std::optional<veltrix::sync::SyncState>* loaded,
                                        std::optional<repository_guard::TargetScan>* scanned) {
  std::vector<TargetPlan> plans;
  if (targets.empty()) return plans;
  auto scan = repository_guard::scan_target_sources(data_root, context);
  // The planning and the passes read only these targets' records: the rest of the state
  // is not copied.
  std::vector<std::string_view> ids;
  ids.reserve(targets.size());
  for (const apply::ActiveTarget& target : targets) ids.push_back(target.id);
  auto state = [&]() -> std::expected<veltrix::sync::SyncState, std::string> {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    return storage::load_targets_state_checked(app, (*held)->state_path, context, ids);
  }();
  if (counters != nullptr) {
    ++counters->scans;
    ++counters->state_loads;
  }
  for (const apply::ActiveTarget& target : targets) {
    std::string failure;
    // The last plan takes the scan's sources instead of copying them.
    const auto plan_for = [&] {
      return &target == &targets.back()
                 ? build_claude_plan(std::move(*scan), *state, context, target.id, target.root, target.worktree_dirs)
                 : build_claude_plan(*scan, *state, context, target.id, target.root, target.worktree_dirs);
    };
    if (!scan) {
      failure = scan.error();
    } else if (!state) {
      failure = state.error();
    } else if (auto plan = plan_for()) {
      if (counters != nullptr) counters->copies_read += plan->copies.size();
      plans.push_back(TargetPlan{&target, std::move(*plan)});
      continue;
    } else {
      failure = std::move(plan.error());
    }
    claude_pass::report_preparation_failure(app, runtime, data_root, context, target.id, failure);
  }
  if (loaded != nullptr && state) *loaded = std::move(*state);
  // Each plan holds the sources it deploys: the scan's own map is let go before the
  // passes, which need only the scan's identities and kept memories.
  if (scanned != nullptr && scan) {
    scan->sources = {};
    *scanned = std::move(*scan);
  }
  return plans;
}

void drop_blocked_plans(std::vector<TargetPlan>& plans, const std::set<std::string>& blocked) {
  std::erase_if(plans, [&](const TargetPlan& plan) { return blocked.contains(plan.target->id); });
}

}  // namespace veltrix_lib::sync::polling
