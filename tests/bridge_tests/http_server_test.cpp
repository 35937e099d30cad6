// The bridge's HTTP helpers: percent-decoding, query parameters, header names, answers
// written over a real loopback socket, and the tests' client's time limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>

#include "support/http_client.hpp"
#include "support/http_server.hpp"
#include "support/slow_client.hpp"

namespace veltrix::testing::http {
namespace {

using veltrix::testing::http_call;
using veltrix::testing::HttpCall;
using veltrix::testing::HttpReply;
using veltrix::testing::init_curl;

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

// The client's time limit is of the time it ran: an answer that came while the whole
// machine stood still (here: the client stopped longer than its limit) is read, and a
// server that never answers still fails the call within about its limit.
TEST(HttpCallLimit, CountsOnlyTheTimeTheClientRan) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool answer = false;
  auto server = Server::listen(0, [&](const Request& request) -> Reply {
    std::unique_lock lock(mutex);
    if (request.path == "/never") {
      changed.wait(lock, [&] { return answer; });
      return Response{200, "text/plain", "late", {}};
    }
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return answer; });
    return Response{200, "text/plain", "answered", {}};
  });
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string base = "http://127.0.0.1:" + std::to_string((*server)->port());
  init_curl();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HttpCall call = HttpCall::get(base + "/frozen");
    call.timeout_seconds = 1;
    const HttpReply reply = http_call(call);
    if (reply.status != 200) std::fprintf(stderr, "the stopped client's call: %s\n", reply.error.c_str());
    ::_exit(reply.status == 200 && reply.body == "answered" ? 0 : 1);
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
  }
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  {
    std::lock_guard lock(mutex);
    answer = true;
  }
  changed.notify_all();
  // Stopped three times its limit, as a machine without free memory stands still.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the answer that came while the client stood still was not read";

  {
    std::lock_guard lock(mutex);
    answer = false;
  }
  HttpCall never = HttpCall::get(base + "/never");
  never.timeout_seconds = 1;
  const auto started = std::chrono::steady_clock::now();
  const HttpReply hung = http_call(never);
  EXPECT_EQ(hung.status, 0);
  EXPECT_EQ(hung.error, "no answer within 1 s of running time");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  {
    std::lock_guard lock(mutex);
    answer = true;
  }
  changed.notify_all();
  (*server)->stop();
}

}  // namespace
}  // namespace veltrix::testing::http
