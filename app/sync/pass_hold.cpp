/*
 * Runs a pass over the sync state as a chain of short holds. Opening a hold takes the runtime's
 * lock and borrows the cached state, committing gives that state back, and releasing moves the
 * hold's events into the run, which links the holds through its generation, failure flags and
 * event list. A commit must come before the release, since it may rewrite the events the release
 * records. The pass ends by running the durable point and sending what the run carried.
 */
#include "app/sync/pass_hold.hpp"

#include <utility>
#include <variant>

#include "app/lib/repository_context.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/log.hpp"

namespace veltrix_lib::sync {
namespace {

namespace kinds = ipc::dto::sync_events;

// After a failed commit or durable point: what the events claimed did not become
// durable, and churn seen in that work is not reported.
void fail_carried_events(std::vector<SyncEvent>& events, std::string_view error) {
  fail_unrecorded_events(events, error);
  std::erase_if(events,
                [](const SyncEvent& e) { return std::holds_alternative<kinds::GlobalTargetChurning>(e.value); });
}

}  // namespace

PassHold::PassHold(ManagedSyncRuntime::Access guard, storage::LentState lent, std::size_t units)
    : state(std::move(lent.state)), budget(units), guard_(std::move(guard)), loan_(std::move(lent.loan)) {}

std::expected<void, std::string> PassHold::hand_back(apply::EffectContext* effects, const storage::StateScope* scope) {
  return loan_.hand_back(std::move(state), effects, scope);
}

std::expected<std::optional<PassHold>, std::string> open_pass_hold(lib::App& app, ManagedSyncRuntime& runtime,
                                                                   PassRun& run) {
  auto held = runtime.lock();
  if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
  SyncRuntime& locked = **held;
  // The quiet end comes before the generation is noted and before the state is borrowed, so the
  // run is left as it was.
  if (locked.paused_all || locked.clone.migration_unfinished) return std::optional<PassHold>();
  // The first hold finds no generation and sets it. If that was 7 and a later hold finds 8, the
  // pass stops here, before it borrows the state.
  if (run.generation && *run.generation != locked.config_generation) {
    return std::unexpected(std::string(kTargetsChangedDuringPass));
  }
  run.generation = locked.config_generation;
  if (auto verified = run.clone_check.verify(app); !verified) return std::unexpected(std::move(verified.error()));
  auto state = storage::lend_cached_state(app, locked.state_path, run.scope ? &*run.scope : nullptr);
  if (!state) return std::unexpected(std::move(state.error()));
  // The lock moves into the hold and stays taken after this returns; the error returns above drop
  // `held` and so release it. Each hold starts with the full budget again.
  return std::optional<PassHold>(std::in_place, std::move(*held), std::move(*state), run.hold_budget);
}

void commit_pass_hold(lib::App& app, PassHold& hold, PassRun& run, apply::EffectContext* effects) {
  std::expected<void, std::string> committed = run.clone_check.verify(app);
  // Skipped when the clone check fails: the loan then ends without a hand-back, and the cache
  // reads the file again.
  if (committed) committed = hold.hand_back(effects, run.scope ? &*run.scope : nullptr);
  if (committed) return;
  run.commit_failed = true;
  // Copied, not moved, because both event lists below still need the text.
  run.commit_error = committed.error();
  fail_carried_events(hold.events, committed.error());
  run.holds_lost = true;
  fail_carried_events(run.events, committed.error());
}

DurablePoint state_durable_point(lib::App& app, ManagedSyncRuntime& runtime, apply::EffectContext& effects,
                                 bool* wrote, storage::KeptCloneCheck* clone_check) {
  // The app, runtime and effects are captured by reference and the two pointers as they are, so
  // all of them must outlive the returned function.
  return [&app, &runtime, &effects, wrote, clone_check]() -> std::expected<void, std::string> {
    // Takes the lock itself, so the pass's last hold must be released before this runs.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    // No snapshot or receipt may become durable before the copy it describes.
    auto written = storage::make_cached_state_durable(app, (*held)->state_path, effects, [&app, clone_check] {
      return clone_check != nullptr ? clone_check->verify(app) : storage::verify_active_clone(app);
    });
    if (!written) return std::unexpected(std::move(written.error()));
    if (wrote != nullptr) *wrote = *written;
    return {};
  };
}

void expect_units(PassRun& run, apply::EffectContext& effects, std::size_t units) {
  // Room is added to what is already carried: 10 events and 4 units reserve 14.
  run.events.reserve(run.events.size() + units);
  effects.batch.reserve(effects.batch.size() + units);
}

void release_pass_hold(lib::App& app, PassHold hold, PassRun& run) {
  if (run.flavour == PassRun::Flavour::provider) {
    const std::string token = repository_context::current_token(app);
    for (const SyncEvent& event : hold.events) {
      // After a failed commit the events already read as failed here, so the table gets the
      // failure and not the claimed success.
      hold.runtime().clone.outcomes.record_event(token, event);
      if (std::holds_alternative<kinds::PushFailed>(event.value) ||
          std::holds_alternative<kinds::PullFailed>(event.value)) {
        run.copy_failed = true;
      }
    }
  }
  run.events.insert(run.events.end(), std::make_move_iterator(hold.events.begin()),
                    std::make_move_iterator(hold.events.end()));
}  // the lock is released with `hold`

std::expected<std::optional<PassHold>, std::string> cycle_pass_hold(lib::App& app, ManagedSyncRuntime& runtime,
                                                                    PassHold hold, PassRun& run,
                                                                    apply::EffectContext* effects) {
  // A failed commit does not stop the cycle; it shows only in the run's flags, and the next hold
  // is still tried.
  commit_pass_hold(app, hold, run, effects);
  // The old hold must be destroyed before the next opening, which takes the same lock.
  release_pass_hold(app, std::move(hold), run);
  return open_pass_hold(app, runtime, run);
}

log::EventGroup carried_events(PassRun& run, const std::expected<void, std::string>& durable) {
  // The exchange leaves the run's list empty, so a second call cannot send the same events twice.
  log::EventGroup group{std::exchange(run.events, {}), true, false};
  if (!durable) {
    run.commit_failed = true;
    fail_carried_events(group.events, durable.error());
  }
  // The provider flavour recorded its outcomes under its holds; failures are recorded again.
  group.recorded = !durable || run.holds_lost || run.flavour != PassRun::Flavour::provider;
  return group;
}

std::expected<void, std::string> finish_pass(lib::App& app, PassRun& run, const DurablePoint& durable_point) {
  // An empty durable point counts as success; calling an empty function would throw.
  std::expected<void, std::string> durable = durable_point ? durable_point() : std::expected<void, std::string>();
  std::vector<log::EventGroup> groups;
  groups.push_back(carried_events(run, durable));
  (void)log::log_and_emit_groups(app, std::move(groups));
  // This can be a success although a hold's commit failed earlier; that is told by the run's
  // `commit_failed`.
  return durable;
}

}  // namespace veltrix_lib::sync
