#pragma once
// Child processes started from an absolute program path with an argument vector and a
// complete environment given by the caller, never through a shell. Every child runs in
// a new session (so in its own process group), sees only descriptors 0, 1 and 2, and
// starts with default signal dispositions and an empty signal mask. Our pipe ends are
// close-on-exec, and writes to a child that stopped reading never raise SIGPIPE.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix::platform {

// A child's whole environment: each name once, kept in the order it was first set.
class Environment {
 public:
  Environment() = default;

  // This process's environment as it is now.
  static Environment inherited();

  // Sets `name`, replacing an earlier value in place.
  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  // Removes every name that begins with `prefix`.
  void remove_prefixed(std::string_view prefix);
  std::optional<std::string_view> find(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct ChildCommand {
  std::filesystem::path program;       // absolute; never searched on PATH
  std::vector<std::string> arguments;  // after argument 0, which is `program`
  Environment environment;             // exactly what the child gets
  std::filesystem::path working_folder;  // empty: this process's current folder
};

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  int code = 0;
  int signal = 0;  // 0 when the child exited by itself

  // True only for exit code 0; a child ended by a signal never reads as success.
  bool success() const { return signal == 0 && code == 0; }
  // "exit code: 1" or "signal: 9 (SIGKILL)".
  std::string describe() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

enum class ChildFailureKind {
  spawn,          // the child could not be started; the message is the system's text
  timed_out,      // the time limit passed; the child's process group was ended
  end_of_file,    // the child's output ended before what was asked for
  invalid_data,   // the child's output broke the caller's protocol
  other,          // a system call on a pipe or on the child failed
};

struct ChildFailure {
  ChildFailureKind kind;
  std::string message;
};

struct RunOptions {
  // Written to the child's standard input, which then closes; absent: the null device.
  // Overwritten with zeros before it is released, on every path, spawn failure included.
  std::optional<std::string> input;
  // Counted from the start; absent: wait as long as the child runs.
  std::optional<std::chrono::milliseconds> time_limit;
  // At the limit the group gets SIGTERM, then SIGKILL once this has passed.
  std::chrono::milliseconds kill_grace{2000};
  // For a child that may print a credential: each read chunk is wiped after it is
  // copied, an output buffer never moves to a larger block without wiping the old one,
  // and the buffers are wiped on every failure. The caller wipes both buffers of the
  // answer over their capacity (`wipe_allocation`) when it is done with them.
  bool secret_output = false;
};

struct RunOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `command` to completion, draining both output pipes while feeding the input, so
// no amount of output on either stream can block the child. Returns once the child has
// exited and both pipes have closed. At the time limit the child's whole process group
// is ended (SIGTERM, the grace period, then SIGKILL) and reaped, and the call fails with
// kind `timed_out` even if the child exits during the grace period. Blocking; no thread
// or process outlives the call, except group members still running when the child
// exited without a time limit.
std::expected<RunOutput, ChildFailure> run_child(const ChildCommand& command,
                                                 RunOptions options = {});

// Starts `command` with all three standard streams on the null device and leaves it
// running on its own: it is not our child, so it can never become our zombie. Fails
// only when the program cannot be executed (the system's text).
std::expected<void, ChildFailure> start_detached(const ChildCommand& command);

struct SessionOptions {
  // The whole session's limit, counted from the start; absent: no limit.
  std::optional<std::chrono::milliseconds> time_limit;
  std::chrono::milliseconds kill_grace{2000};
};

// A long-lived child spoken to over its standard input and output (standard error goes
// to the null device): requests are queued with `send` and written whenever a read
// waits, so a child that answers while it still reads never deadlocks with us. Every
// wait counts against the time limit; past it the child's group is ended and every
// later call fails with `timed_out`. Not thread-safe; one thread drives a session.
class ChildSession {
 public:
  static std::expected<ChildSession, ChildFailure> start(const ChildCommand& command,
                                                         SessionOptions options = {});
  ChildSession(ChildSession&&) noexcept;
  ChildSession& operator=(ChildSession&&) noexcept;
  // A session dropped before `finish` has its group killed and reaped.
  ~ChildSession();

  // Queues bytes for the child's standard input.
  void send(std::string_view bytes);
  // Closes the child's standard input once everything queued has been written.
  void close_input();

  // The next line including its LF; at the end of the stream the bytes left (no LF),
  // and the empty string once nothing is left.
  std::expected<std::string, ChildFailure> read_line();
  // Exactly `count` bytes; `end_of_file` when the stream ends first.
  std::expected<std::string, ChildFailure> read_exact(std::size_t count);

  // Closes both pipes and waits for the child to exit within the time limit (past it the
  // group is ended and the call fails with `timed_out`); the child is reaped either way.
  std::expected<ExitStatus, ChildFailure> finish();

 private:
  struct State;
  explicit ChildSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace veltrix::platform
