#pragma once
// The wait of a poller between two cycles: the period's timer raced against the
// poller's wake-up signal, shared by the sync and the pull-request pollers.
#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::polling {

// Ends once `period` has passed or `wake` is notified, whichever comes first; a wake-up
// kept from before the wait ends it at once. Takes the wake-up that ends it; the caller
// does not learn which of the two it was. The wait listens to the signal and blocks no
// thread.
asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period);

}  // namespace veltrix_lib::sync::polling
