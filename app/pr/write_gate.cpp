/*
 * Implements the ways of entering the write gate, which differ in whether they wait or give up at
 * each of the two locks; the returned guards are what keeps the gate closed.
 */
#include "app/pr/write_gate.hpp"

#include <utility>

namespace veltrix_lib::pr {

std::optional<WriteHold> try_hold_write(const WriteGate& gate) {
  std::optional<lib::AsyncMutexGuard> write = gate.in_flight_write->try_lock();
  if (!write) return std::nullopt;
  std::optional<lib::AsyncMutexGuard> read = gate.background_read->try_lock();
  // Returning here destroys `write`, which frees the first lock again.
  if (!read) return std::nullopt;
  return WriteHold{std::move(*write), std::move(*read)};
}

asio::awaitable<std::optional<WriteHold>> try_begin_write(WriteGateHandle gate) {
  std::optional<lib::AsyncMutexGuard> write = gate->in_flight_write->try_lock();
  if (!write) co_return std::nullopt;
  // While this waits, `write` is held, so new background reads are turned away and the wait covers
  // only the one already running.
  lib::AsyncMutexGuard read = co_await gate->background_read->lock();
  std::optional<WriteHold> hold(WriteHold{std::move(*write), std::move(read)});
  co_return hold;
}

asio::awaitable<WriteHold> wait_for_writes(WriteGateHandle gate) {
  lib::AsyncMutexGuard write = co_await gate->in_flight_write->lock();
  lib::AsyncMutexGuard read = co_await gate->background_read->lock();
  WriteHold hold{std::move(write), std::move(read)};
  co_return hold;
}

std::optional<ReadHold> try_begin_background_read(const WriteGate& gate) {
  // The instant hold of `in_flight_write` proves that no write runs or waits for a read.
  std::optional<lib::AsyncMutexGuard> write = gate.in_flight_write->try_lock();
  if (!write) return std::nullopt;
  std::optional<lib::AsyncMutexGuard> read = gate.background_read->try_lock();
  if (!read) return std::nullopt;
  // Only `read` is handed out; `write` is freed on return.
  return ReadHold{std::move(*read)};
}

}  // namespace veltrix_lib::pr
