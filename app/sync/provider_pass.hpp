#pragma once
// The pass of one provider layout (Codex or Antigravity) over the targets of one
// context: it plans each target's copies outside the runtime lock (targets with equal
// sources share a plan) and observes them there, then, in holds of the lock, reports
// the sources the layout skips, writes what is missing or differs, refreshes the
// snapshots of copies in step, withdraws what the data folder no longer deploys, counts
// churn and pauses the targets that keep fighting. Its events leave once its work is
// durable, their outcomes recorded under each hold's lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/claude_plan.hpp"
#include "app/sync/pass_steps.hpp"
#include "app/sync/provider_sync/plan.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::provider_pass {

inline constexpr std::string_view kLogTarget = "veltrix_lib::sync::provider_sync::pass";

enum class PassMode : std::uint8_t {
  automatic = 0,  // the poller's cycle
  manual = 1,     // the run of the given targets on request
};

// Runs the pass for `provider` over `targets`, in order. True when the caller should
// report a problem: the pass stopped on an error (warnings "<provider> pass:
// load_state failed: ", "provider pass stopped: ", "<provider> pass: " without an
// effect context, each with the error), a commit failed ("provider pass: save_state
// failed: "), or a copy failed. Under "Pause all sync" it does nothing and answers false.
bool run_provider_pass(veltrix::sync::Provider provider, const PassContext& pass,
                       const std::vector<TargetPlan>& targets, PassMode mode);

// The keys of the entries that need the writer: every entry not `Synced`, and a
// `Synced` one unless its copy was observed and its recorded snapshot holds the
// planned hash and the observed one.
std::vector<std::string> keys_needing_work(const std::vector<repository_guard::PlanEntry>& entries,
                                           const provider_sync::ProviderPlan& plan,
                                           const veltrix::sync::SnapshotMap& snapshots,
                                           const veltrix::sync::ObservationMap& observations);

}  // namespace veltrix_lib::sync::provider_pass
