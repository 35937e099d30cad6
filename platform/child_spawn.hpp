#pragma once
// Internal to the child-process helper (child_process.hpp): starting a child, moving
// bytes through its pipes without blocking, and ending its process group.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "platform/child_process.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix::platform::child_detail {

using Clock = std::chrono::steady_clock;

// Closes `fd` now rather than when it is destroyed.
inline void close_now(FileDescriptor& fd) { fd = FileDescriptor(); }

// Our ends of a child's standard streams, with what went through them so far.
struct Pipes {
  FileDescriptor input;
  std::string pending;  // bytes for the child's input, from `written` on
  std::size_t written = 0;
  bool close_when_written = false;
  FileDescriptor output;
  std::string output_bytes;
  FileDescriptor errors;
  std::string error_bytes;
  bool secret = false;  // output may hold a credential (`RunOptions::secret_output`)

  // Closes our input end and wipes what was left to write.
  void drop_input();
  // When `secret`, wipes both output buffers over their capacity.
  void forget_output();
};

// A started child. Its exit is noticed without reaping it, so its process id (and the
// group named after it) cannot be reused while we may still signal the group.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, FileDescriptor pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }
  bool exited() const { return exited_; }
  bool reaped() const { return reaped_; }

  // Notes whether the child has exited, without waiting and without reaping it.
  bool check_exit();
  // Sends `signal` to the child's process group while the child is not reaped.
  void signal_group(int signal) const;
  // Waits for the child and reaps it; later calls give the same status.
  ExitStatus reap();

 private:
  pid_t pid_ = -1;
  FileDescriptor pidfd_;
  bool exited_ = false;
  bool reaped_ = false;
  ExitStatus status_;
};

struct Spawned {
  Child child;
  Pipes pipes;
};

// Starts `command` in a new session. Standard input is a pipe when `input_pipe`, else
// the null device; standard output is a pipe; standard error is a pipe when
// `capture_errors`, else the null device. Fails when the program cannot be executed
// or the working folder entered.
std::expected<Spawned, ChildFailure> spawn(const ChildCommand& command, bool input_pipe,
                                           bool capture_errors);

// Starts `command` detached from us: in a new session, all three standard streams on the
// null device, its parent a process that has already exited and been reaped.
std::expected<void, ChildFailure> spawn_detached(const ChildCommand& command);

// Waits up to `timeout` (absent: until something happens) for pipe activity or the
// child's exit, then writes and reads what it can without blocking. A pipe that
// reaches its end, or fails, is closed. Fails only when waiting itself fails.
std::expected<void, ChildFailure> pump(Child& child, Pipes& pipes,
                                       std::optional<Clock::duration> timeout);

// Stops feeding the child, sends SIGTERM to its group, keeps draining its output until it
// exits or `grace` passes, sends SIGKILL to the group, and reaps the child.
void end_group(Child& child, Pipes& pipes, std::chrono::milliseconds grace);

}  // namespace veltrix::platform::child_detail
