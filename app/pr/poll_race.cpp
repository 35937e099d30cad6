/*
 * Tracks one cycle as running, committing or dropped through an atomic swap, so a commit and a
 * drop exclude each other.
 */
#include "app/pr/poll_race.hpp"

#include <thread>

namespace veltrix_lib::pr::polling {

bool CycleControl::begin_commit() {
  int expected = kRunning;
  return state_.compare_exchange_strong(expected, kCommitting);
}

// A plain store suffices because `drop` cannot leave the committing state; without a claim it
// would revive a dropped cycle.
void CycleControl::end_commit() { state_.store(kRunning); }

void CycleControl::drop() {
  for (;;) {
    int expected = kRunning;
    if (state_.compare_exchange_strong(expected, kDropped) || expected == kDropped) break;
    // A commit is a short synchronous section on another thread.
    std::this_thread::yield();
  }
  cancel_->store(true);
}

void CycleControl::observe(SessionStamp stamp) {
  std::lock_guard lock(mutex_);
  observed_ = stamp;
}

std::optional<SessionStamp> CycleControl::observed() const {
  std::lock_guard lock(mutex_);
  return observed_;
}

}  // namespace veltrix_lib::pr::polling
