/*
 * Holds a conversation with one child process: bytes are queued for its standard input, and its
 * output is handed back by line or by exact count. `send` only fills a buffer; the bytes move when
 * a read or `finish` has to wait, since that wait pumps both directions. One deadline, set at the
 * start, covers the whole session, and once a wait finds it passed the process group is ended and
 * later reads and `finish` report the timeout. A session dropped without `finish` has its group
 * killed and its leader reaped.
 */
#include <signal.h>

#include "platform/child_process.hpp"
#include "platform/child_spawn.hpp"

namespace veltrix::platform {

using child_detail::Clock;

struct ChildSession::State {
  child_detail::Child child;
  child_detail::Pipes pipes;
  std::size_t read_offset = 0;  // bytes of `pipes.output_bytes` already handed out
  std::size_t scanned = 0;      // bytes after `read_offset` known to hold no LF
  std::optional<Clock::time_point> deadline;
  std::chrono::milliseconds grace{};
  bool timed_out = false;
  bool finished = false;

  ChildFailure timeout_failure() const {
    return ChildFailure{ChildFailureKind::timed_out, "child process exceeded its time limit"};
  }

  // Waits for more output (feeding queued input meanwhile), within the time limit.
  std::expected<void, ChildFailure> wait_for_output() {
    std::optional<Clock::duration> timeout;
    if (deadline) {
      auto now = Clock::now();
      if (now >= *deadline) {
        // Remembered so that later reads and `finish` fail at once, even if output is still
        // buffered.
        timed_out = true;
        child_detail::end_group(child, pipes, grace);
        return std::unexpected(timeout_failure());
      }
      timeout = *deadline - now;
    }
    return child_detail::pump(child, pipes, timeout);
  }

  std::size_t available() const { return pipes.output_bytes.size() - read_offset; }

  std::string take(std::size_t count) {
    std::string bytes = pipes.output_bytes.substr(read_offset, count);
    read_offset += count;
    // `scanned` counts from `read_offset`, so it means nothing once the offset has moved.
    scanned = 0;
    // Keep the buffer from growing with everything ever read.
    if (read_offset >= 64 * 1024 && read_offset * 2 >= pipes.output_bytes.size()) {
      // At least half of the buffer is used up here, so the erase moves no more bytes than were
      // handed out: with 100,000 of 150,000 read, 50,000 move down.
      pipes.output_bytes.erase(0, read_offset);
      read_offset = 0;
    }
    return bytes;
  }
};

ChildSession::ChildSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildSession::ChildSession(ChildSession&&) noexcept = default;
ChildSession& ChildSession::operator=(ChildSession&&) noexcept = default;

ChildSession::~ChildSession() {
  // A moved-from session has no state, and `finish` has already dealt with the child.
  if (!state_ || state_->finished) return;
  state_->pipes.drop_input();
  child_detail::close_now(state_->pipes.output);
  // The signal must come before `reap`, after which `signal_group` does nothing; SIGKILL also
  // keeps the blocking `reap` from waiting on the child's goodwill.
  state_->child.signal_group(SIGKILL);
  state_->child.reap();
}

std::expected<ChildSession, ChildFailure> ChildSession::start(const ChildCommand& command,
                                                              SessionOptions options) {
  auto spawned = child_detail::spawn(command, true, false);
  if (!spawned) return std::unexpected(spawned.error());
  auto state = std::make_unique<State>();
  state->child = std::move(spawned->child);
  state->pipes = std::move(spawned->pipes);
  state->grace = options.kill_grace;
  // An absolute time, so time the caller spends between calls counts against the limit too.
  if (options.time_limit) state->deadline = Clock::now() + *options.time_limit;
  return ChildSession(std::move(state));
}

void ChildSession::send(std::string_view bytes) {
  auto& pipes = state_->pipes;
  if (!pipes.input.is_open() || pipes.close_when_written) return;
  // Everything queued has been written, so the buffer restarts instead of growing with the whole
  // conversation.
  if (pipes.written > 0 && pipes.written == pipes.pending.size()) {
    pipes.pending.clear();
    pipes.written = 0;
  }
  pipes.pending.append(bytes);
}

// Only a mark: `feed_input` closes the pipe during a later pump, once the queue is written.
void ChildSession::close_input() { state_->pipes.close_when_written = true; }

std::expected<std::string, ChildFailure> ChildSession::read_line() {
  State& state = *state_;
  if (state.timed_out) return std::unexpected(state.timeout_failure());
  for (;;) {
    const std::string& buffer = state.pipes.output_bytes;
    // Bytes already searched are skipped: after "abc" without LF, `scanned` is 3; when "d\n"
    // arrives the search starts at 3, finds the LF at 4 and takes 5 bytes.
    std::size_t from = state.read_offset + state.scanned;
    std::size_t lf = buffer.find('\n', from);
    if (lf != std::string::npos) return state.take(lf + 1 - state.read_offset);
    state.scanned = buffer.size() - state.read_offset;
    // A last line without LF comes back as it is. An empty string therefore means the end, as any
    // other line holds at least its LF.
    if (!state.pipes.output.is_open()) return state.take(state.available());
    if (auto waited = state.wait_for_output(); !waited) return std::unexpected(waited.error());
  }
}

std::expected<std::string, ChildFailure> ChildSession::read_exact(std::size_t count) {
  State& state = *state_;
  if (state.timed_out) return std::unexpected(state.timeout_failure());
  while (state.available() < count) {
    if (!state.pipes.output.is_open()) {
      // The bytes that did arrive stay in the buffer, where `read_line` can still take them.
      return std::unexpected(ChildFailure{ChildFailureKind::end_of_file,
                                          "the child's output ended early"});
    }
    if (auto waited = state.wait_for_output(); !waited) return std::unexpected(waited.error());
  }
  return state.take(count);
}

std::expected<ExitStatus, ChildFailure> ChildSession::finish() {
  State& state = *state_;
  // Set first because each path below leaves the child reaped, so the destructor has nothing to
  // do.
  state.finished = true;
  state.pipes.drop_input();
  child_detail::close_now(state.pipes.output);
  if (state.timed_out) return std::unexpected(state.timeout_failure());
  while (!state.child.check_exit()) {
    if (auto waited = state.wait_for_output(); !waited) {
      // A timeout has already ended and reaped the group inside `wait_for_output`; a failed poll
      // has not.
      if (!state.child.reaped()) child_detail::end_group(state.child, state.pipes, state.grace);
      return std::unexpected(waited.error());
    }
  }
  return state.child.reap();
}

}  // namespace veltrix::platform
