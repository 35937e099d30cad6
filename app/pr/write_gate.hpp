#pragma once
// The write gate of the pull-request side: at most one pull-request write at a time, no
// write while a background read (fetch, poll cycle, refresh) runs and no background read
// while a write runs. Two fair asynchronous mutexes, always taken in the order
// `in_flight_write`, then `background_read`; a write holds both, a read the second
// alone. Guards move into blocking jobs and free the gate wherever they are dropped.
// Every holder has passed the repository gate and keeps its lease while it holds this.
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "app/lib/concurrency.hpp"

namespace veltrix_lib::pr {

struct WriteGate {
  std::shared_ptr<lib::AsyncMutex> in_flight_write = lib::AsyncMutex::create();
  std::shared_ptr<lib::AsyncMutex> background_read = lib::AsyncMutex::create();
};

// Cloned out of the runtime under its mutex and used after its release.
using WriteGateHandle = std::shared_ptr<WriteGate>;

// A running write: both locks.
struct WriteHold {
  lib::AsyncMutexGuard write;
  lib::AsyncMutexGuard read;
};

// A running background read: the background-read lock alone.
struct ReadHold {
  lib::AsyncMutexGuard read;
};

// Both locks without waiting, or none while either is held (nothing stays held then).
std::optional<WriteHold> try_hold_write(const WriteGate& gate);

// `in_flight_write` without waiting (none at once when a write runs), then waits, holding
// it, for a running background read to end.
asio::awaitable<std::optional<WriteHold>> try_begin_write(WriteGateHandle gate);

// Queues behind a running write, then behind a running read; never refuses.
asio::awaitable<WriteHold> wait_for_writes(WriteGateHandle gate);

// The background-read lock when neither a write nor another read runs; else none. Never
// waits.
std::optional<ReadHold> try_begin_background_read(const WriteGate& gate);

}  // namespace veltrix_lib::pr
