#pragma once
// What set-up, activation and the pull-request side ask of the sync poller
// (app/sync/poller.hpp): starting it once per process, waking it, and handing it
// delete approvals.
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/working_sets.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::polling {

// Under the sync runtime's lock sets its started flag, then spawns the poller task with
// the runtime's wake-up signal; does nothing when the flag is set already (it survives
// the runtime's rebuild at each activation), the runtime is not managed or its lock is
// poisoned. Enters "start_sync_poller" in the call record (app/lib/call_record.hpp)
// when it starts one; a failure made for that call starts nothing and leaves the flag
// clear.
void start_sync_poller(lib::App& app);

// Gives the sync poller one wake-up, under the sync runtime's lock; nothing when the
// runtime is not managed or its lock is poisoned. Callers release the pull-request write
// gate first: a cycle that finds it held defers, and the wake-up is spent.
void wake_sync_cycle(lib::App& app);

// The same after a run of one target of `context`: the next cycle passes that context in
// full and lets every other context only look (see `quiet_cycle::hear_run`).
void wake_sync_cycle_after_run(lib::App& app, std::string_view context);

// Appends `approvals`, stamped with one instant, to the runtime's delete approvals and
// then wakes the poller once, after the lock's release. An empty list touches nothing;
// an absent or poisoned runtime drops them silently.
void register_delete_approvals(lib::App& app, std::vector<DeleteApproval> approvals);

}  // namespace veltrix_lib::sync::polling
