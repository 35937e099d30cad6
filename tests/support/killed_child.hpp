#pragma once
// Crash tests: a forked child runs a loop until it is killed at a chosen moment.
#include <chrono>
#include <functional>

#include <sys/types.h>

namespace veltrix::testing {

// Forks a child that runs `step` over and over (a `step` that answers false makes it
// exit with code 3), kills it with SIGKILL after `pause` and reaps it. True when the
// kill ended it; false when it ended by itself or could not be started.
bool run_until_killed(const std::function<bool(unsigned round)>& step, std::chrono::microseconds pause);

// The id of a child that has exited and been reaped: no process holds it until the
// system hands it out again. -1 when no child could be started.
pid_t ended_child_pid();

}  // namespace veltrix::testing
