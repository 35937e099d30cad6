/*
 * Forks children that end by SIGKILL or `_exit`, and reaps them before returning.
 */
#include "support/killed_child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace veltrix::testing {

bool run_until_killed(const std::function<bool(unsigned round)>& step, std::chrono::microseconds pause) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    for (unsigned round = 0;; ++round) {
      // `_exit` skips the exit handlers and stdio buffers inherited from the parent, which `exit`
      // would run and flush a second time.
      if (!step(round)) ::_exit(3);
    }
  }
  std::this_thread::sleep_for(pause);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that already left with code 3 reports an exit, not a signal, despite the kill.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

pid_t ended_child_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0) return -1;
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return child;
}

}  // namespace veltrix::testing
