#include "app/sync/context_passes.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/fs/self_writes.hpp"

#include "app/git/runner.hpp"
#include "app/lib/runtime.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/claude_pass.hpp"
#include "app/sync/poll_round.hpp"
#include "app/sync/provider_pass.hpp"
#include "app/sync/source_reads.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "app/sync/workspace_texts.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::passes {
namespace {

template <class T>
std::shared_ptr<T> managed(lib::App& app) {
  std::shared_ptr<T> state = app.state<T>();
  if (!state) throw std::logic_error("the managed state " + std::string(lib::state_key<T>) + " was never placed");
  return state;
}

// The copies the passes wrote into a target that was removed or moved while they ran
// are taken back, owned-only, under the lock that orders them after the change: a
// folder that is no longer a target keeps nothing of a run it did not see finish.
void withdraw_from_left_targets(lib::App& app, ManagedSyncRuntime& runtime, std::string_view context,
                                const std::vector<apply::ActiveTarget>& targets, std::uint64_t generation,
                                apply::WrittenPlaces written) {
  if (written.empty()) return;
  auto held = runtime.lock();
  if (!held || (*held)->config_generation == generation) return;
  auto still = apply::still_targets(**held, context, targets);
  if (!still) {
    veltrix::platform::log_warn(kLogTarget, "sync passes of {}: {}", context, still.error());
    return;
  }
  std::erase_if(written, [&](const apply::WrittenPlace& copy) {
    return std::ranges::any_of(*still, [&](const apply::ActiveTarget& target) {
      return target.id == copy.by->target_id && target.root == copy.by->root;
    });
  });
  if (written.empty()) return;
  auto effects = apply::effect_context(app, (*held)->state_path);
  if (!effects) {
    veltrix::platform::log_warn(kLogTarget, "sync passes of {}: {}", context, effects.error());
    return;
  }
  effects->written = std::move(written);
  if (auto withdrawn = apply::withdraw_written(*effects); !withdrawn) {
    veltrix::platform::log_warn(kLogTarget, "sync passes of {}: a target left during the passes: {}", context,
                                withdrawn.error());
  }
}

}  // namespace

void run_context_passes(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                        std::string_view context, const std::vector<apply::ActiveTarget>& targets,
                        fs::self_writes::RecentSelfWrites& self_writes, const std::optional<repository_access::RepositoryLease>& lease,
                        PassCounters* counters) {
  using Clock = std::chrono::steady_clock;
  std::uint64_t outcome_seq = 0;
  std::uint64_t generation = 0;
  // The targets were read before the lock: one removed or moved since is left out, and
  // a change after this point stops the passes at their first hold.
  std::vector<apply::ActiveTarget> current;
  {
    auto held = runtime.lock();
    if (!held) {
      veltrix::platform::log_warn(kLogTarget, "sync passes of {}: {}", context, kSyncRuntimePoisoned);
      return;
    }
    outcome_seq = (*held)->clone.outcomes.counter();
    generation = (*held)->config_generation;
    auto still = apply::still_targets(**held, context, targets);
    if (!still) {
      veltrix::platform::log_warn(kLogTarget, "sync passes of {}: {}", context, still.error());
      return;
    }
    current = std::move(*still);
  }
  if (current.empty()) return;
  if (sync::testing::after_targets_checked) sync::testing::after_targets_checked(context);
  // Every source is read once for the planning, the screening and all three passes.
  const scan::SourceReadScope one_reading(workspace_texts::mounted(app));

  auto started = Clock::now();
  std::optional<veltrix::sync::SyncState> state;
  std::optional<repository_guard::TargetScan> scanned;
  std::vector<TargetPlan> plans =
      polling::poll_sync_round(app, runtime, data_root, context, current, counters, &state, &scanned);
  add_phase_time(counters, "plan", started);
  // The planning's reading of the state is the cycle's only one outside the holds: the
  // guard and the provider passes' choice of copies start from it.
  PassContext pass{app,      runtime, data_root, context, self_writes, outcome_seq,
                   counters, state ? &*state : nullptr};
  pass.scan = scanned ? &*scanned : nullptr;
  pass.generation = generation;
  apply::WrittenPlaces written;
  pass.written = &written;

  started = Clock::now();
  std::vector<repository_guard::RunTarget> guarded;
  guarded.reserve(plans.size());
  for (const TargetPlan& planned : plans) guarded.push_back({planned.target->id, planned.target->root, planned.plan.sources});
  // Without the planning's state no target has a plan. The state is lent, never copied.
  const veltrix::sync::SyncState none = veltrix::sync::SyncState::empty();
  const veltrix::sync::SyncState& planning_state = state ? *state : none;
  const auto blocked = repository_guard::guard_after_run(app, runtime, git::GitRunner(), context, guarded, planning_state);
  polling::drop_blocked_plans(plans, blocked);
  add_phase_time(counters, "guard", started);

  started = Clock::now();
  {
    // The provider layouts run under a share of the caller's lease, as the poller's
    // blocking task does; their failure must not keep the native layout from running.
    const std::optional<repository_access::RepositoryLease> share = lease;
    try {
      if (sync::testing::before_provider_passes) sync::testing::before_provider_passes(context);
      provider_pass::run_provider_pass(veltrix::sync::Provider::codex, pass, plans, provider_pass::PassMode::automatic);
      provider_pass::run_provider_pass(veltrix::sync::Provider::antigravity, pass, plans,
                                       provider_pass::PassMode::automatic);
    } catch (...) {
      veltrix::platform::log_warn(kLogTarget, "provider passes of {} failed: {}", context,
                                  lib::current_exception_text());
    }
  }
  add_phase_time(counters, "providers", started);

  started = Clock::now();
  // The native layout is the plans' last reader.
  claude_pass::run_claude_pass(pass, std::move(plans));
  add_phase_time(counters, "claude", started);
  withdraw_from_left_targets(app, runtime, context, current, generation, std::move(written));
}

void run_context_passes(lib::App& app, const std::filesystem::path& data_root, std::string_view context,
                        const std::vector<apply::ActiveTarget>& targets, const std::optional<repository_access::RepositoryLease>& lease,
                        PassCounters* counters) {
  // Both are taken before any work, so a missing one changes nothing.
  const auto runtime = managed<ManagedSyncRuntime>(app);
  const auto self_writes = managed<fs::self_writes::RecentSelfWrites>(app);
  run_context_passes(app, *runtime, data_root, context, targets, *self_writes, lease, counters);
}

}  // namespace veltrix_lib::sync::passes
