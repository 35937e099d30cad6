#pragma once
// A loopback client for the test servers that reads slowly, or not at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "support/loopback.hpp"

namespace veltrix::testing {

// A client that reads slowly through a small receive buffer, so that the server's
// writes of a large answer go out in many partial pieces; one that never reads holds
// the server's writes up.
class SlowClient {
 public:
  explicit SlowClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const sockaddr_in address = loopback_address(port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SlowClient() { ::close(fd_); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Exactly `count` bytes more, or fewer when the connection ends first.
  std::string read(std::size_t count) {
    std::string out;
    char chunk[1500];
    while (out.size() < count) {
      if (reads_++ % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - out.size()), 0);
      if (got <= 0) break;
      out.append(chunk, static_cast<std::size_t>(got));
    }
    return out;
  }
  // Up to the end of the head, the empty line included.
  std::string read_head() {
    std::string out;
    while (!out.ends_with("\r\n\r\n")) {
      const std::string more = read(1);
      if (more.empty()) break;
      out += more;
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::size_t reads_ = 0;
};

}  // namespace veltrix::testing
