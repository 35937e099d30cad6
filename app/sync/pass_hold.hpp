#pragma once
// How a pass holds the sync runtime's lock: in holds of at most four work units (a file
// handed to a copy writer, or a withdrawal row; a target's run takes larger ones), each
// opened with the lock taken, the pass's targets checked unchanged and the state loaded,
// then committed and released.
// A hold's events are carried to the end of the pass and go out in one batch after its
// durable point, so nothing is reported before it is durable; when that point fails,
// they are reported failed instead.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_cache.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::apply {
struct EffectContext;  // app/sync/apply.hpp
}

namespace veltrix_lib::sync {

inline constexpr std::size_t kPassHoldBudget = 4;
// A target's run holds the lock through its whole native layout anyway; its provider
// passes take holds this large, so their copies are written on other threads while the
// next ones are opened, as the native layout's are.
inline constexpr std::size_t kRunHoldBudget = 256;
inline constexpr std::string_view kTargetsChangedDuringPass = "the sync targets changed during the pass";

// What a pass keeps for its whole run.
struct PassRun {
  enum class Flavour {
    claude_layout,  // events go through the whole choke point at the end
    provider,       // outcomes are recorded under each hold's lock
  };
  Flavour flavour = Flavour::claude_layout;
  std::optional<std::uint64_t> generation;               // the configuration generation the first hold saw
  bool commit_failed = false;                            // a hold's commit failed
  bool holds_lost = false;                               // a failed commit lost the earlier holds' state too
  std::string commit_error;                              // the last failed commit's text
  bool copy_failed = false;                              // provider flavour: a hold carried a failed copy
  std::vector<ipc::dto::sync_events::SyncEvent> events;  // carried to the durable point, in order
  storage::KeptCloneCheck clone_check;                   // the clone check of its holds and durable point
  std::optional<storage::StateScope> scope;              // the only records its holds change, when known
  std::size_t hold_budget = kPassHoldBudget;             // the work units of each of its holds
};

// An open hold: the runtime's lock (poisoned when unwinding destroys the hold), the
// state borrowed from the state cache at opening, which the pass changes in place, and
// the events it queues. A hold dropped uncommitted makes the cache read the file again.
class PassHold {
 public:
  PassHold(ManagedSyncRuntime::Access guard, storage::LentState lent, std::size_t units = kPassHoldBudget);

  SyncRuntime& runtime() const { return *guard_; }
  // Gives the state back to the cache, noting `effects`'s writes as not yet flushed, and
  // `scope` (when given) as the only records the hold changed.
  std::expected<void, std::string> hand_back(apply::EffectContext* effects, const storage::StateScope* scope = nullptr);

  veltrix::sync::SyncState state;
  std::vector<ipc::dto::sync_events::SyncEvent> events;
  std::size_t budget;  // work units left

 private:
  ManagedSyncRuntime::Access guard_;
  storage::StateLoan loan_;  // given up before the lock
};

// Opens the next hold of `run`: none when "Pause all sync" is on or the last profile
// migration did not finish (the pass ends quietly). Fails with "sync runtime lock
// poisoned", "the sync targets changed during the pass" (the generation moved since the
// pass's first hold), or the clone check's and the state loader's texts, each with the
// lock released.
std::expected<std::optional<PassHold>, std::string> open_pass_hold(lib::App& app, ManagedSyncRuntime& runtime,
                                                                   PassRun& run);

// Commits the hold's state to the state cache after the clone check, writing nothing:
// the pass's durable point flushes `effects`'s writes and writes the state. On failure,
// with its text: the run's commit flag is set, the queued copy events of this hold and
// of the earlier ones (whose state the cache forgets with it) become transient
// "push_failed" ("Could not record distribution: …") and "global_target_churning" is
// dropped.
void commit_pass_hold(lib::App& app, PassHold& hold, PassRun& run, apply::EffectContext* effects = nullptr);

// Makes room in the run's carried events and in `effects`'s batch for `units` more work
// units (a unit queues at most one receipt and carries about one event): growing them at
// once spares the doublings, whose old and new buffers are alive side by side.
void expect_units(PassRun& run, apply::EffectContext& effects, std::size_t units);

// Releases the lock and carries the hold's events in the run. The provider flavour
// first records their outcomes under the lock and notes a failed copy in the run.
void release_pass_hold(lib::App& app, PassHold hold, PassRun& run);

// Commits and releases a hold whose budget is spent with work left, and opens the next
// one (see `open_pass_hold`).
std::expected<std::optional<PassHold>, std::string> cycle_pass_hold(lib::App& app, ManagedSyncRuntime& runtime,
                                                                    PassHold hold, PassRun& run,
                                                                    apply::EffectContext* effects = nullptr);

// The pass's point of durability: flushes what its holds committed. No lock is held.
using DurablePoint = std::function<std::expected<void, std::string>()>;

// The durable point of a pass with the write batch `effects`: under the runtime's lock,
// the batch flushed, then the cached state written after the clone check
// (`storage::make_cached_state_durable`). `wrote` (when given) tells whether the state
// file was written; `clone_check` (when given) is the pass's own.
DurablePoint state_durable_point(lib::App& app, ManagedSyncRuntime& runtime, apply::EffectContext& effects,
                                 bool* wrote = nullptr, storage::KeptCloneCheck* clone_check = nullptr);

// Ends the pass, also after a failed or quiet opening: runs `durable_point`, then sends
// the carried events in one batch (the provider flavour's outcomes already recorded).
// When the durable point fails, the carried events are first rewritten as after a
// failed commit; then, and after a commit that lost earlier holds, they go through the
// whole choke point, so the outcome table shows them failed. Answers the durable
// point's result; the events' failures are dropped.
std::expected<void, std::string> finish_pass(lib::App& app, PassRun& run, const DurablePoint& durable_point);

// The carried events taken from `run` as `finish_pass` sends them once its durable point
// gave `durable`, with the run's commit flag set when it failed; their failed sends are
// not reported.
log::EventGroup carried_events(PassRun& run, const std::expected<void, std::string>& durable);

}  // namespace veltrix_lib::sync
