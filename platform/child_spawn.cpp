/*
 * Starts programs and carries bytes between them and us. The command is checked and turned into an
 * `ExecPlan` first; the new process then either executes the program, which closes the
 * close-on-exec error pipe, or writes an `ExecReport` into it, so the caller learns of a failed
 * start before `spawn` returns. From then on `pump` is the single step that feeds input, drains
 * output and notices the exit, and `end_group` repeats it while a group shuts down. A child stays
 * unreaped until `reap`, which must come after the last signal to its group.
 */
#include "platform/child_spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/wipe.hpp"

namespace veltrix::platform::child_detail {
namespace {

// Bounds one write to the child and also sizes the stack buffer in `drain`.
constexpr std::size_t chunk_size = 64 * 1024;
// Without a process descriptor the child's exit is noticed by looking this often.
constexpr auto exit_check_interval = std::chrono::milliseconds(25);

std::string system_text(int code) { return std::strerror(code); }

ChildFailure failure(ChildFailureKind kind, std::string message) {
  return ChildFailure{kind, std::move(message)};
}

// A descriptor the child keeps must not be 0, 1 or 2 before the child rearranges them.
std::expected<FileDescriptor, int> above_standard(FileDescriptor fd) {
  if (fd.get() > 2) return fd;
  // Picks the lowest free number from 3 up. If our own stderr is closed, a new pipe end could get
  // number 2, and the `dup2` calls in `become_program` would then overwrite it.
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(errno);
  return FileDescriptor(moved);
}

struct PipeEnds {
  FileDescriptor read;
  FileDescriptor write;
};

std::expected<PipeEnds, int> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  // Both ends get an owner at once, so a failure below closes them.
  PipeEnds ends{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
  auto read = above_standard(std::move(ends.read));
  if (!read) return std::unexpected(read.error());
  auto write = above_standard(std::move(ends.write));
  if (!write) return std::unexpected(write.error());
  return PipeEnds{std::move(*read), std::move(*write)};
}

void set_nonblocking(const FileDescriptor& fd) {
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// Everything execve needs, built before the child starts: it may only make system calls.
struct ExecPlan {
  std::string program;
  std::string folder;
  // Owns the text that `argv` and `envp` point into, so it must not change once those are filled.
  // Moving a plan keeps the pointers good; a copy would still point into the source.
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  long max_fd = 0;
};

ExecPlan make_plan(const ChildCommand& command) {
  ExecPlan plan;
  plan.program = command.program.string();
  plan.folder = command.working_folder.string();
  plan.strings.reserve(1 + command.arguments.size() + command.environment.entries().size());
  plan.strings.push_back(plan.program);
  for (const auto& argument : command.arguments) plan.strings.push_back(argument);
  for (const auto& [name, value] : command.environment.entries()) {
    plan.strings.push_back(name + "=" + value);
  }
  // The strings lie in one row: with two arguments and three variables, 0 to 2 go to `argv` and 3
  // to 5 to `envp`. Each pointer list ends with a null, which is how `execve` finds its end.
  std::size_t argc = 1 + command.arguments.size();
  for (std::size_t i = 0; i < argc; ++i) plan.argv.push_back(plan.strings[i].data());
  plan.argv.push_back(nullptr);
  for (std::size_t i = argc; i < plan.strings.size(); ++i) {
    plan.envp.push_back(plan.strings[i].data());
  }
  plan.envp.push_back(nullptr);
  plan.max_fd = sysconf(_SC_OPEN_MAX);
  // -1 means no definite limit. The value only bounds the fallback loop in `close_from`.
  if (plan.max_fd < 0) plan.max_fd = 1024;
  return plan;
}

// execve would cut a NUL short silently and so run something other than was asked.
std::optional<ChildFailure> refuse_command(const ChildCommand& command) {
  auto refused = [&](std::string_view why) {
    return failure(ChildFailureKind::spawn, "cannot start " + command.program.string() + ": " +
                                                std::string(why));
  };
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  // The child enters the working folder before `execve`, so a relative path would be looked up
  // from there and not from our folder.
  if (!command.program.is_absolute()) return refused("the program path is not absolute");
  if (has_nul(command.program.native()) || has_nul(command.working_folder.native())) {
    return refused("a path holds a NUL byte");
  }
  for (const auto& argument : command.arguments) {
    if (has_nul(argument)) return refused("an argument holds a NUL byte");
  }
  for (const auto& [name, value] : command.environment.entries()) {
    // A name holding '=' would be split elsewhere by the program: name "A=B" with value "c"
    // becomes "A=B=c", read as "A" set to "B=c".
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return refused("an environment entry is malformed");
    }
  }
  return std::nullopt;
}

// What a child reports through the error pipe when it cannot become the program.
struct ExecReport {
  int stage;  // 0: entering the working folder, 1: executing the program
  int code;
};

void report(int error_pipe, int stage, int code) {
  ExecReport message{stage, code};
  // The message is far below PIPE_BUF, so it enters the pipe whole. If the write fails, no other
  // channel is left to report on.
  ssize_t ignored = write(error_pipe, &message, sizeof message);
  (void)ignored;
}

void close_from(int first, int last, long max_fd) {
  // Both ends are inclusive. An empty range is normal: with the error pipe at 3, the part below it
  // is 3 to 2.
  if (first > last) return;
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  // Used when `close_range` fails, for instance on a kernel without it. An upper end of INT_MAX is
  // cut to the last possible descriptor, 1023 for a `max_fd` of 1024.
  long end = last < max_fd ? last : max_fd - 1;
  for (long fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

// Runs in the child, which shares our memory until it executes (`start_program`), so it
// makes only system calls and writes nothing but its own stack and the suspended caller's
// errno.
[[noreturn]] void become_program(const ExecPlan& plan, int in, int out, int err,
                                 int error_pipe) {
  // Makes the child leader of a new session and of a process group whose id is its pid, which
  // `signal_group` relies on.
  setsid();
  struct sigaction default_action {};
  // Ignored signals would stay ignored across `execve`, and so would the blocked mask, so the
  // program would inherit both. The handlers are reset before the mask is cleared, because a
  // pending signal is delivered as soon as it is unblocked.
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) {
      sigaction(signal_number, &default_action, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // The sources are all above 2, so no `dup2` overwrites one still needed. The copies lose
  // close-on-exec and so survive `execve`.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
    report(error_pipe, 1, errno);
    // `_exit` skips exit handlers and stdio flushing, which belong to the parent and would run on
    // its memory.
    _exit(127);
  }
  if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) {
    report(error_pipe, 0, errno);
    _exit(127);
  }
  // Closes whatever was inherited without close-on-exec, leaving only the error pipe: with that at
  // 9, the ranges are 3 to 8 and 10 upwards. The child has its own descriptor table, so ours is
  // untouched.
  close_from(3, error_pipe - 1, plan.max_fd);
  close_from(error_pipe + 1, ~0U >> 1, plan.max_fd);
  execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  // Reached only when `execve` failed, since on success it does not return.
  report(error_pipe, 1, errno);
  _exit(127);
}

// `clone` passes a single pointer to its function, so the arguments travel together.
struct ProgramStart {
  const ExecPlan* plan;
  int in, out, err, error_pipe;
};

int run_program_start(void* start) {
  const auto* args = static_cast<const ProgramStart*>(start);
  become_program(*args->plan, args->in, args->out, args->err, args->error_pipe);
}

constexpr std::size_t kChildStackSize = 64 * 1024;

// Starts the child in our memory, suspended until it executes or exits: unlike fork, no
// copy of a large process's page tables per git run. Every signal stays blocked until the
// child has put back the default handlers, so none of ours runs in it.
pid_t start_program(const ExecPlan& plan, int in, int out, int err, int error_pipe) {
  // The child needs its own stack, as it shares our memory. CLONE_VFORK holds this thread until
  // the child executes or exits, so the stack and `start` outlive its use of them.
  const std::unique_ptr<char[]> stack(new char[kChildStackSize]);
  ProgramStart start{&plan, in, out, err, error_pipe};
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(run_program_start, stack.get() + kChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          &start);
  // The caller reads errno when the pid is negative, so restoring the mask must not disturb it.
  const int code = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = code;
  return pid;
}

// An exit with code 3 gives {3, 0}, and death by SIGTERM gives {0, 15}. Anything else counts as
// killed.
ExitStatus status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return ExitStatus{WEXITSTATUS(wait_status), 0};
  if (WIFSIGNALED(wait_status)) return ExitStatus{0, WTERMSIG(wait_status)};
  return ExitStatus{0, SIGKILL};
}

// Reads the child's report; EOF means the program is running.
std::optional<ExecReport> read_report(const FileDescriptor& error_read) {
  ExecReport message{};
  std::size_t got = 0;
  while (got < sizeof message) {
    ssize_t n = read(error_read.get(), reinterpret_cast<char*>(&message) + got,
                     sizeof message - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A partial message is treated like none.
  if (got < sizeof message) return std::nullopt;
  return message;
}

std::string report_text(const ChildCommand& command, const ExecReport& message) {
  if (message.stage == 0) {
    return "cannot enter " + command.working_folder.string() + ": " + system_text(message.code);
  }
  return "cannot start " + command.program.string() + ": " + system_text(message.code);
}

// Writes to the child's input with SIGPIPE blocked on this thread, and takes back a
// SIGPIPE the write raised, so a child that stopped reading gives EPIPE and nothing else.
ssize_t write_quietly(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending_before;
  sigpending(&pending_before);
  // A SIGPIPE that was already pending belongs to someone else and must not be swallowed below.
  bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  ssize_t n = write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    timespec no_wait{0, 0};
    // The signal has to be taken while still blocked; restoring the mask first would deliver it.
    // The zero timeout keeps this from waiting when there is none.
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  // `feed_input` decides by errno, which the calls above may have changed.
  errno = saved;
  return n;
}

void feed_input(Pipes& pipes) {
  while (pipes.input.is_open() && pipes.written < pipes.pending.size()) {
    std::size_t left = pipes.pending.size() - pipes.written;
    ssize_t n = write_quietly(pipes.input.get(), pipes.pending.data() + pipes.written,
                              left < chunk_size ? left : chunk_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The pipe is full. `written` keeps the position, and the next pump polls for room.
      if (errno == EAGAIN) return;
      pipes.drop_input();  // the child stopped reading; it sees the consequence
      return;
    }
    pipes.written += static_cast<std::size_t>(n);
  }
  // Also holds when nothing was ever queued (0 == 0), so closing an unused input takes effect at
  // the next feed.
  if (pipes.input.is_open() && pipes.close_when_written && pipes.written == pipes.pending.size()) {
    pipes.drop_input();
  }
}

// Appends without letting the string reallocate on its own: a secret's old block is
// wiped before it is released.
void append_secret(std::string& bytes, const char* data, std::size_t size) {
  if (bytes.size() + size > bytes.capacity()) {
    std::string grown;
    // Doubling keeps copies rare, and the maximum covers a large piece: capacity 100 holding 90
    // bytes, plus 200 more, reserves 290. The append at the end then fits without reallocating.
    grown.reserve(std::max(bytes.capacity() * 2, bytes.size() + size));
    grown.append(bytes);
    wipe_allocation(bytes);
    bytes.swap(grown);
  }
  bytes.append(data, size);
}

// Reads a bounded amount, so one busy stream cannot starve the other.
void drain(FileDescriptor& fd, std::string& bytes, bool secret) {
  char buffer[chunk_size];
  // At most 16 reads of 64 KiB, so 1 MiB a call. What remains keeps the descriptor readable, and
  // the next poll returns at once.
  for (int round = 0; fd.is_open() && round < 16; ++round) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n > 0 && secret) {
      append_secret(bytes, buffer, static_cast<std::size_t>(n));
      // The stack buffer would otherwise keep a copy of the secret after the return.
      explicit_bzero(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    close_now(fd);  // end of stream, or a read error: keep what was read
  }
}

// A pipe, descriptor or fork that could not be made before the program started.
std::unexpected<ChildFailure> setup_failure(int code) {
  return std::unexpected(
      failure(ChildFailureKind::spawn, "cannot prepare a child process: " + system_text(code)));
}

}  // namespace

void Pipes::drop_input() {
  close_now(input);
  wipe_bytes(pending);
  written = 0;
}

void Pipes::forget_output() {
  if (!secret) return;
  wipe_allocation(output_bytes);
  wipe_allocation(error_bytes);
}

bool Child::check_exit() {
  if (exited_) return true;
  siginfo_t info{};
  int rc;
  do {
    // WNOWAIT leaves the exited child as a zombie, which keeps its pid reserved. With WNOHANG, a
    // child still running leaves `si_pid` at 0.
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  // A failed wait, such as one for a child already gone, counts as an exit, so that loops waiting
  // for it end.
  if (rc < 0 || info.si_pid != 0) exited_ = true;
  return exited_;
}

void Child::signal_group(int signal_number) const {
  // After reaping, the number may name another group, so nothing is sent.
  if (pid_ > 0 && !reaped_) killpg(pid_, signal_number);
}

ExitStatus Child::reap() {
  // A child that was never started, or is already reaped, gives the stored status without another
  // wait on its pid.
  if (reaped_ || pid_ <= 0) return status_;
  int wait_status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid_, &wait_status, 0);
  } while (rc < 0 && errno == EINTR);
  // If the wait fails, the real status is unknown and the child is reported as killed.
  status_ = rc == pid_ ? status_of(wait_status) : ExitStatus{0, SIGKILL};
  reaped_ = true;
  exited_ = true;
  close_now(pidfd_);
  return status_;
}

std::expected<Spawned, ChildFailure> spawn(const ChildCommand& command, bool input_pipe,
                                           bool capture_errors) {
  if (auto refused = refuse_command(command)) return std::unexpected(*refused);

  auto null_device = above_standard(FileDescriptor(open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null_device || !null_device->is_open()) return setup_failure(errno);
  std::optional<PipeEnds> input, errors;
  if (input_pipe) {
    auto ends = make_pipe();
    if (!ends) return setup_failure(ends.error());
    input = std::move(*ends);
  }
  auto output = make_pipe();
  if (!output) return setup_failure(output.error());
  if (capture_errors) {
    auto ends = make_pipe();
    if (!ends) return setup_failure(ends.error());
    errors = std::move(*ends);
  }
  auto error_pipe = make_pipe();
  if (!error_pipe) return setup_failure(error_pipe.error());

  ExecPlan plan = make_plan(command);
  int child_in = input ? input->read.get() : null_device->get();
  int child_out = output->write.get();
  int child_err = errors ? errors->write.get() : null_device->get();

  pid_t pid = start_program(plan, child_in, child_out, child_err, error_pipe->write.get());
  if (pid < 0) return setup_failure(errno);

  // Our copies of the child's ends must go. While we hold the error pipe's write end,
  // `read_report` would never see EOF; the same goes for the output pipes, and a held input read
  // end would hide that the child stopped reading.
  close_now(error_pipe->write);
  close_now(*null_device);
  if (input) close_now(input->read);
  close_now(output->write);
  if (errors) close_now(errors->write);

  // The child has executed or exited by now, so this read does not wait on a slow start. A failed
  // child is reaped here, as no `Child` exists yet to do it.
  if (auto message = read_report(error_pipe->read)) {
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(failure(ChildFailureKind::spawn, report_text(command, *message)));
  }

  Spawned spawned;
  // Where the call is not supported the descriptor is -1, and `pump` falls back to checking at
  // intervals.
  spawned.child = Child(pid, FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))));
  if (input) {
    spawned.pipes.input = std::move(input->write);
    // Only our ends become nonblocking; the opposite ends are separate open files, so the program
    // sees ordinary blocking streams.
    set_nonblocking(spawned.pipes.input);
  }
  spawned.pipes.output = std::move(output->read);
  set_nonblocking(spawned.pipes.output);
  if (errors) {
    spawned.pipes.errors = std::move(errors->read);
    set_nonblocking(spawned.pipes.errors);
  }
  return spawned;
}

std::expected<void, ChildFailure> spawn_detached(const ChildCommand& command) {
  if (auto refused = refuse_command(command)) return std::unexpected(*refused);
  auto null_device = above_standard(FileDescriptor(open("/dev/null", O_RDWR | O_CLOEXEC)));
  if (!null_device || !null_device->is_open()) return setup_failure(errno);
  auto error_pipe = make_pipe();
  if (!error_pipe) return setup_failure(error_pipe.error());
  ExecPlan plan = make_plan(command);

  // The middle process exits at once, so the program is adopted by init (or the nearest
  // subreaper) and never waits as our zombie.
  pid_t middle = fork();
  if (middle < 0) return setup_failure(errno);
  if (middle == 0) {
    pid_t program = fork();
    if (program == 0) {
      become_program(plan, null_device->get(), null_device->get(), null_device->get(),
                     error_pipe->write.get());
    }
    // A failed second fork uses the same pipe, so the caller sees it as a program that could not
    // start.
    if (program < 0) report(error_pipe->write.get(), 1, errno);
    _exit(0);
  }
  close_now(error_pipe->write);
  close_now(*null_device);
  int ignored;
  while (waitpid(middle, &ignored, 0) < 0 && errno == EINTR) {
  }
  // The detached program still holds the write end, so this waits until it executes or reports. It
  // is not our child, so there is nothing more to reap.
  if (auto message = read_report(error_pipe->read)) {
    return std::unexpected(failure(ChildFailureKind::spawn, report_text(command, *message)));
  }
  return {};
}

std::expected<void, ChildFailure> pump(Child& child, Pipes& pipes,
                                       std::optional<Clock::duration> timeout) {
  // Feeding comes before the wait so that newly queued bytes go out and a requested close takes
  // effect.
  feed_input(pipes);
  std::array<pollfd, 4> fds{};
  nfds_t count = 0;
  int input_slot = -1, output_slot = -1, errors_slot = -1;
  // Room is asked for only while bytes are queued; an idle pipe is nearly always writable and
  // would end every poll at once.
  if (pipes.input.is_open() && pipes.written < pipes.pending.size()) {
    input_slot = static_cast<int>(count);
    fds[count++] = pollfd{pipes.input.get(), POLLOUT, 0};
  }
  if (pipes.output.is_open()) {
    output_slot = static_cast<int>(count);
    fds[count++] = pollfd{pipes.output.get(), POLLIN, 0};
  }
  if (pipes.errors.is_open()) {
    errors_slot = static_cast<int>(count);
    fds[count++] = pollfd{pipes.errors.get(), POLLIN, 0};
  }
  // A known exit is no longer watched, since its descriptor stays readable and would make the poll
  // return immediately.
  bool watch_exit = !child.exited();
  if (watch_exit && child.pidfd() >= 0) fds[count++] = pollfd{child.pidfd(), POLLIN, 0};

  std::optional<Clock::duration> wait = timeout;
  if (watch_exit && child.pidfd() < 0 && (!wait || *wait > exit_check_interval)) {
    wait = exit_check_interval;
  }
  // The child has exited and no pipe is left to poll, so waiting without a limit would never end.
  if (count == 0 && !wait) {
    child.check_exit();
    return {};
  }
  int wait_ms = -1;
  if (wait) {
    // Rounded up, because 0.4 ms cut to 0 would make the caller spin until its deadline. The cap
    // keeps the count within `int`; a longer wait merely wakes early and callers loop.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    wait_ms = ms < 0 ? 0 : static_cast<int>(ms > 1000000 ? 1000000 : ms);
  }
  if (count == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    child.check_exit();
    return {};
  }
  int ready = poll(fds.data(), count, wait_ms);
  if (ready < 0) {
    // An interruption counts as a wake-up; callers check their condition and deadline again.
    if (errno == EINTR) return {};
    return std::unexpected(failure(ChildFailureKind::other, "poll: " + system_text(errno)));
  }
  // Any event counts, including hang-up and error, so that the read or write finds the end and
  // closes the pipe.
  auto active = [&](int slot) { return slot >= 0 && fds[static_cast<std::size_t>(slot)].revents != 0; };
  if (active(input_slot)) feed_input(pipes);
  if (active(output_slot)) drain(pipes.output, pipes.output_bytes, pipes.secret);
  if (active(errors_slot)) drain(pipes.errors, pipes.error_bytes, pipes.secret);
  child.check_exit();
  return {};
}

void end_group(Child& child, Pipes& pipes, std::chrono::milliseconds grace) {
  pipes.drop_input();
  if (!child.reaped()) {
    child.signal_group(SIGTERM);
    auto grace_end = Clock::now() + grace;
    while (!child.check_exit()) {
      auto now = Clock::now();
      if (now >= grace_end) break;
      // Pumping with the remaining grace drains the output, so a child blocked on a full pipe can
      // go on to exit.
      if (!pump(child, pipes, grace_end - now)) break;
    }
    // Members that outlived the leader, or ignore SIGTERM, end here.
    child.signal_group(SIGKILL);
  }
  // Comes after the SIGKILL, both because the wait blocks and because reaping gives up the group's
  // id. Output read so far stays in `pipes`.
  child.reap();
  close_now(pipes.output);
  close_now(pipes.errors);
}

}  // namespace veltrix::platform::child_detail
