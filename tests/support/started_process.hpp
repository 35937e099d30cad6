#pragma once
// A program started for a test with its own environment: its standard error is
// collected, its standard output dropped, and the test can signal it and wait for it.
// The test bridge's and the executable's tests use it to end a run with a signal.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::testing {

struct Finished {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, or 0
  std::string err;     // everything it wrote to standard error
  std::chrono::steady_clock::duration ran{};  // from the start to its end
};

class StartedProcess {
 public:
  // Starts `program` with `arguments` and exactly `environment`. Fails the test (and
  // answers none) when it cannot be started.
  static std::optional<StartedProcess> start(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const std::map<std::string, std::string>& environment);
  StartedProcess(StartedProcess&& other) noexcept;
  StartedProcess& operator=(StartedProcess&&) = delete;
  // A process still running is killed and reaped.
  ~StartedProcess();

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // Waits at most `limit` for the end, reading standard error meanwhile; past it the
  // process is killed and `exit_code` stays -1.
  Finished wait(std::chrono::milliseconds limit);

 private:
  StartedProcess(pid_t pid, int err_fd, std::chrono::steady_clock::time_point started)
      : pid_(pid), err_fd_(err_fd), started_(started) {}
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::chrono::steady_clock::time_point started_;
};

// Waits at most `limit` until `path` exists and holds `text`; true when it did.
bool wait_for_text(const std::filesystem::path& path, const std::string& text, std::chrono::milliseconds limit);

}  // namespace veltrix::testing
