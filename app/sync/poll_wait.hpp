#pragma once
// The wait of a poller between two ticks. It stands in for the sync poller's own wait,
// which is not built yet: it looks at the wake-up every few milliseconds instead of
// being woken.
#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::polling {

// Ends once `period` has passed or `wake` holds a wake-up, whichever comes first; takes
// the wake-up.
asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period);

}  // namespace veltrix_lib::sync::polling
