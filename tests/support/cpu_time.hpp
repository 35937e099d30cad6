#pragma once
// The calling thread's CPU time: a bound on work that only computes holds on a loaded
// machine, where the wall clock also counts the time the thread waited to run.
#include <time.h>

#include <chrono>

namespace veltrix::testing {

inline std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace veltrix::testing
