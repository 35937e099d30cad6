// The bridge's HTTP helpers: percent-decoding, query parameters, header names, and
// answers written over a real loopback socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/http_server.hpp"

namespace veltrix::testing::http {
namespace {

TEST(PercentDecode, TurnsEscapesIntoBytesAndLeavesBrokenOnesAlone) {
  struct Case {
    std::string_view text;
    bool plus_is_space;
    std::string decoded;
  };
  for (const Case& c : {
           Case{"/a%2Fb", false, "/a/b"},
           Case{"%2e%2E", false, ".."},
           Case{"a+b", false, "a+b"},
           Case{"a+b", true, "a b"},
           Case{"%", false, "%"},
           Case{"%4", false, "%4"},
           Case{"%zz%41", false, "%zzA"},
           Case{"%00", false, std::string(1, '\0')},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text, c.plus_is_space), c.decoded);
  }
}

TEST(RequestFields, QueryValuesAndHeadersByName) {
  Request request;
  request.query = "a=1&token=ab%2Bc+d&token=second&flag";
  request.headers = {{"X-Veltrix-Bridge-Token", "t"}, {"x-veltrix-bridge-token", "later"}};
  EXPECT_EQ(request.query_value("token"), "ab+c d");
  EXPECT_EQ(request.query_value("flag"), "");
  EXPECT_EQ(request.query_value("missing"), std::nullopt);
  EXPECT_EQ(request.header("x-veltrix-bridge-token"), "t");
  EXPECT_EQ(request.header("x-veltrix-bridge"), std::nullopt);
  EXPECT_TRUE(same_header_name("Content-Length", "content-length"));
  EXPECT_FALSE(same_header_name("Content-Length", "content-lengths"));
}

// A client that reads slowly through a small receive buffer, so that the server's
// writes of a large answer go out in many partial pieces.
class SlowClient {
 public:
  explicit SlowClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

// Every byte of a body larger than the socket's buffers arrives in order behind its
// head, also when the reader is slow, and the next answer on the same connection
// starts exactly where the body ended; a HEAD answer and a 204 carry no body.
TEST(ServerAnswers, HeadAndBodyArriveWholeAndInOrderOnOneConnection) {
  std::string large(6 * 1024 * 1024 + 7, '\0');
  std::uint32_t seed = 1;
  for (char& c : large) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  auto server = Server::listen(0, [&large](const Request& request) -> Reply {
    if (request.path == "/large") return Response{200, "application/octet-stream", large, {}};
    if (request.path == "/none") return Response{204, "", "", {}};
    return Response{200, "text/plain", "small:" + request.path, {}};
  });
  ASSERT_TRUE(server) << server.error();
  SlowClient client((*server)->port());
  ASSERT_TRUE(client.connected());
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string body;  // what follows the head
  };
  for (const Case& c : {
           Case{"GET", "/large", 200, large},
           Case{"GET", "/a", 200, "small:/a"},
           Case{"HEAD", "/large", 200, ""},
           Case{"GET", "/none", 204, ""},
           Case{"GET", "/large", 200, large},
           Case{"GET", "/b", 200, "small:/b"},
       }) {
    SCOPED_TRACE(c.method + " " + c.path);
    ASSERT_TRUE(client.send(c.method + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string head = client.read_head();
    ASSERT_TRUE(head.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << head;
    if (c.status == 204) {
      EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    } else {
      const std::size_t length = c.path == "/large" ? large.size() : c.body.size();
      EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(length) + "\r\n"), std::string::npos) << head;
    }
    const std::string body = client.read(c.body.size());
    ASSERT_EQ(body.size(), c.body.size());
    EXPECT_TRUE(body == c.body) << "the body differs from what the handler answered";
  }
  (*server)->stop();
}

}  // namespace
}  // namespace veltrix::testing::http
