/*
 * Starts a program through posix_spawn with its standard error on a pipe, then follows it by its
 * pid and the pipe's read end. wait() first drains the pipe until it closes, then reaps the
 * process, both under one deadline. Each of the two handles turns to -1 once it is closed, reaped
 * or moved away, so the destructor deals only with what is left.
 */
#include "support/started_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

namespace veltrix::testing {

std::optional<StartedProcess> StartedProcess::start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::map<std::string, std::string>& environment) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The copy at 2 lacks close-on-exec, so it outlives the exec while both ends of the pipe itself
  // close in the child.
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not grow or go before the spawn.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const auto started = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // Unless the parent's write end closes too, wait() would never read the end of the pipe.
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    ADD_FAILURE() << "could not start " << program << ": " << spawned;
    return std::nullopt;
  }
  return StartedProcess(pid, err[0], started);
}

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), err_fd_(std::exchange(other.err_fd_, -1)), started_(other.started_) {}

StartedProcess::~StartedProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (err_fd_ >= 0) ::close(err_fd_);
}

void StartedProcess::signal(int number) const {
  if (pid_ > 0) ::kill(pid_, number);
}

Finished StartedProcess::wait(std::chrono::milliseconds limit) {
  Finished finished;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Standard error closes when the process (and every child holding it) ends.
  while (err_fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{err_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the time left is worked out anew.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(err_fd_, buffer, sizeof buffer);
    if (got > 0) {
      finished.err.append(buffer, static_cast<std::size_t>(got));
    } else {
      ::close(err_fd_);
      err_fd_ = -1;
    }
  }
  int status = 0;
  // The process can outlive its standard error, so its end is polled for separately. If draining
  // used up the limit, this loop does not run at all.
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      finished.ran = std::chrono::steady_clock::now() - started_;
      // Once reaped, the pid may be given to another process and must not be signalled.
      pid_ = -1;
      if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
      return finished;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // pid_ stays set here, so the destructor still kills and reaps the process.
  ADD_FAILURE() << "process " << pid_ << " still ran after " << limit.count() << " ms";
  return finished;
}

bool wait_for_text(const std::filesystem::path& path, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Each round reads the file afresh; one that cannot be opened reads as empty. The text is
    // looked for before the clock is checked, so even a zero limit gets one look.
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace veltrix::testing
