#pragma once
// A small pool of threads for the copies of one hold: the verified writes and hashes of
// independent files run side by side while the caller keeps their events, receipts and
// snapshots in the pass's order.
#include <cstddef>
#include <functional>

namespace veltrix_lib::sync::copy_workers {

// How many copies run at once, the caller's thread included: from the cores, at least
// 1, at most 4 (a hold hands out at most four work units).
std::size_t worker_count();

// Runs `work(index, slot)` for every index below `count`, spread over the pool, and
// returns once all ran. `slot` (below `worker_count()`) names the thread, 0 the
// caller's, so each keeps its own handles. While another caller's batch runs, this one
// runs on the caller's thread alone. Rethrows the first exception a call threw, after
// the others ended.
void run(std::size_t count, const std::function<void(std::size_t index, std::size_t slot)>& work);

}  // namespace veltrix_lib::sync::copy_workers
