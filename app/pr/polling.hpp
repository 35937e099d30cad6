#pragma once
// The pull-request poller: one task per process that runs a polling tick at once and
// then after every wait of the poll period or an earlier wake-up, each tick under a
// background lease of the repository gate. A tick fetches the data clone, settles a
// git authentication suspicion and, unless the session is blocked or a pull-request
// write or another background read runs, runs the poll cycle under its time limit,
// keeps the count of consecutive failed ticks and tells the interface how it went.
#include <chrono>
#include <expected>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/error.hpp"
#include "app/lib/poll_wait.hpp"

namespace veltrix_lib::pr::polling {

inline constexpr std::string_view kRefreshTimedOut = "Repository refresh timed out; retry the refresh";

// Who asked for a tick. A background tick reports each failure kind once until a tick
// succeeds (one failed tick a minute would otherwise push every other entry out of
// the activity log); a requested one always reports.
enum class TickOrigin { background, requested };

// What a tick did. `busy`: it did not run its cycle because a pull-request write or another
// background read ran; it succeeds without an event then, and a requested one wakes the
// poller, whose tick is then owed until it runs.
struct TickRun {
  std::expected<void, client::GhError> result;
  bool busy = false;
};

// One tick under `lease`; skipped ticks succeed without an event. Announced with
// "pr_refreshing" and closed with "pr_refresh_complete"; a failed cycle is counted and
// reported with "pr_polled_failed", and a 401 of the session the cycle verified sends
// "auth_invalidated" and blocks background ticks.
asio::awaitable<TickRun> run_poll_tick(lib::App& app, repository_access::RepositoryLease lease, TickOrigin origin);

// How soon the poller tries again after a tick it could not run: a wake-up (the window's
// focus, a refresh) that met a busy repository still runs once it is free, not a whole
// period later.
inline constexpr std::chrono::milliseconds kBusyRetry{500};

// The task body; never ends.
asio::awaitable<void> pr_poller(lib::App& app, std::shared_ptr<lib::PollWake> wake);

// Under the pull-request runtime's lock sets its started flag by compare-and-swap and
// starts the poller; does nothing when the flag is set already, the runtime is not
// managed or its lock is poisoned. Enters "start_pr_polling" in the call record
// (app/lib/call_record.hpp) when it starts one; a failure made for that call starts
// nothing and leaves the flag clear.
void start_pr_polling(lib::App& app);

}  // namespace veltrix_lib::pr::polling
