#include "support/xvfb.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/program_path.hpp"

namespace veltrix::testing {
namespace {

constexpr int kReadyMs = 10000;

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start(const std::string& screen) {
  auto program = platform::find_program_on_path("Xvfb");
  if (!program) return std::unexpected(std::string("Xvfb is not installed"));
  std::array<int, 2> ready{};
  if (::pipe2(ready.data(), O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));

  // Everything the child needs is built before the fork: it may only exec.
  const std::string path = program->string();
  const std::string fd = std::to_string(ready[1]);
  // -noreset: by default the server resets when its last client leaves, and a client still
  // in its handshake then (a web process starting as the application quits) is dropped with
  // "cannot open display".
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return std::unexpected(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The server writes its display number to the inherited pipe once it accepts clients.
    ::fcntl(ready[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);

  std::string number;
  bool complete = false;
  for (;;) {
    pollfd wait{ready[0], POLLIN, 0};
    const int polled = ::poll(&wait, 1, kReadyMs);
    if (polled < 0 && errno == EINTR) continue;
    char c = 0;
    if (polled <= 0 || ::read(ready[0], &c, 1) != 1) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    number += c;
  }
  ::close(ready[0]);
  if (!complete || number.empty()) {
    stop(pid);
    return std::unexpected(std::string("Xvfb did not come up within 10 seconds"));
  }
  return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() { stop(pid_); }

}  // namespace veltrix::testing
