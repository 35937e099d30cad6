// The HTTPS client layer against a loopback stand-in: limits, cancellation, connection
// reuse, what it refuses unsent, and how it reports failures.
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "support/expected_matchers.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/loopback.hpp"

namespace veltrix::platform::http {
namespace {

using veltrix::testing::Succeeds;
using namespace std::chrono_literals;
using veltrix::testing::hosting::HostingStandIn;
namespace hosting = veltrix::testing::hosting;

// Only the idle limit differs here; the other limits keep the defaults of Limits.
Limits limits_with_idle(std::chrono::milliseconds idle) {
  Limits limits;
  limits.idle = idle;
  return limits;
}

HttpClient client_for(const HostingStandIn& stand_in, Limits limits = {}) {
  auto client = HttpClient::create(limits, stand_in.network());
  if (!client) throw std::runtime_error(client.error());
  return std::move(*client);
}

Request get(std::string url) { return Request{"GET", std::move(url), {}, {}, nullptr}; }

TEST(HttpIdleLimit, FailsAStallAfterTheHeadButNotATrickle) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/stall", hosting::stall_after_head(30s));
  // Ten characters at 100ms a step take about a second in all, five times the 200ms idle limit set
  // below. The request can pass only if the limit measures the silence between bytes and not the
  // whole transfer.
  stand_in.on("GET", "/trickle", hosting::trickle("0123456789", 100ms));
  HttpClient client = client_for(stand_in, limits_with_idle(200ms));

  const auto started = std::chrono::steady_clock::now();
  auto stalled = client.perform(get(stand_in.base() + "/stall"));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, FailureKind::timed_out);
  // Far below the stall even when a loaded machine holds the client back.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  // The same client is used again, so this also shows that a timed-out request leaves it usable.
  auto trickled = client.perform(get(stand_in.base() + "/trickle"));
  ASSERT_TRUE(trickled.has_value()) << trickled.error().message;
  EXPECT_EQ(trickled->status, 200);
  EXPECT_EQ(trickled->body, "0123456789");
}

TEST(HttpCancel, ARaisedFlagEndsAStalledRequest) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/stall", hosting::stall_after_head(30s));
  HttpClient client = client_for(stand_in);
  // The flag is shared between the raiser thread and the request, so it lives until the last of
  // them lets go of it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Since perform blocks this thread, the flag has to be raised from another one, here about 200ms
  // after the thread starts.
  std::thread raiser([cancel] {
    std::this_thread::sleep_for(200ms);
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  Request request = get(stand_in.base() + "/stall");
  request.cancel = cancel;
  auto result = client.perform(request);
  // Joined before the first ASSERT, because a fatal assertion returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  raiser.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, FailureKind::cancelled);
  // The route stalls for 30s, so an end within 10s came from the flag and not from the stall
  // running out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(HttpConnections, RequestsOfOneClientShareOneConnection) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/a", hosting::respond(200, "{}"));
  HttpClient client = client_for(stand_in);
  ASSERT_TRUE(client.perform(get(stand_in.base() + "/a")).has_value());
  ASSERT_TRUE(client.perform(get(stand_in.base() + "/a")).has_value());
  const auto seen = stand_in.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
}

TEST(HttpResponse, KeepsTheFinalHeadersAndSendsNoExpect) {
  HostingStandIn stand_in;
  stand_in.on("POST", "/p", hosting::respond(201, R"({"ok":true})", {{"X-Thing", "one"}}));
  HttpClient client = client_for(stand_in);
  // libcurl can add "Expect: 100-continue" to a POST by itself once the body passes a size that
  // depends on its version. The 2048-byte body gives it a reason to, which a tiny body would not.
  Request request{"POST", stand_in.base() + "/p", {{"Content-Type", "application/json"}},
                  std::string(2048, 'x'), nullptr};
  auto response = client.perform(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 201);
  // The header was registered as "X-Thing", so finding it by its lower-case name shows that the
  // case of the name does not matter.
  EXPECT_EQ(response->header("x-thing"), "one");
  EXPECT_EQ(response->body, R"({"ok":true})");
  const auto seen = stand_in.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].header_values("Expect").empty());
  EXPECT_EQ(seen[0].body.size(), 2048u);
}

TEST(HttpRefusals, NothingIsSentForABadHeaderAnUnmappedHostOrPlainHttp) {
  HostingStandIn stand_in;
  HttpClient client = client_for(stand_in);
  struct Case {
    std::string name;
    Request request;
    std::string message_part;
  };
  const std::string port = std::to_string(stand_in.port());
  for (const Case& c : {
           Case{"line feed", Request{"GET", stand_in.base() + "/x", {{"X-A", "a\nb"}}, {}, nullptr},
                std::string(kInvalidHeaderText)},
           Case{"carriage return", Request{"GET", stand_in.base() + "/x", {{"X-A", "a\rb"}}, {}, nullptr},
                std::string(kInvalidHeaderText)},
           Case{"unmapped host", get("https://api.github.com:" + port + "/x"), "not mapped"},
           Case{"unmapped port", get("https://api.github.test:1/x"), "not mapped"},
           Case{"plain http", get("http://api.github.test:" + port + "/x"), "http"},
       }) {
    SCOPED_TRACE(c.name);
    auto result = client.perform(c.request);
    ASSERT_FALSE(result.has_value());
    // The five cases share one failure kind, so the message part is what tells the reasons apart.
    EXPECT_EQ(result.error().kind, FailureKind::other);
    EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << result.error().message;
  }
  // Checked once after the loop, so it covers the five cases together.
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST(HttpFailures, AnUntrustedCertificateIsTlsAndAClosedPortNamesHostAndPort) {
  HostingStandIn untrusted(hosting::Certificate::untrusted);
  HttpClient client = client_for(untrusted);
  auto refused = client.perform(get(untrusted.base() + "/x"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FailureKind::tls);

  // A port that was free a moment ago, mapped but with nobody listening.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 asks the kernel to pick a free port, which getsockname then writes back into the same
  // address.
  sockaddr_in address = veltrix::testing::loopback_address(0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port is stored in network byte order, so it is converted before it becomes text.
  const std::string port = std::to_string(ntohs(address.sin_port));
  ::close(fd);
  // The mapping has the form host:port:address and names the port found above, so the request gets
  // past the "not mapped" refusal and fails at the connection itself.
  auto closed_client = HttpClient::create({}, TestNetwork{{"api.github.test:" + port + ":127.0.0.1"},
                                                         veltrix::testing::hosting::test_ca().ca_file});
  ASSERT_THAT(closed_client, Succeeds());
  auto closed = closed_client->perform(get("https://api.github.test:" + port + "/x"));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().kind, FailureKind::refused);
  EXPECT_EQ(closed.error().code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_NE(closed.error().message.find("api.github.test"), std::string::npos) << closed.error().message;
  EXPECT_NE(closed.error().message.find(port), std::string::npos) << closed.error().message;
}

// A listener that takes the client's hello and resets the connection: libcurl calls it
// a TLS connect error, yet no certificate was ever looked at.
TEST(HttpFailures, AConnectionResetDuringTheHandshakeIsAResetNotTls) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = veltrix::testing::loopback_address(0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the client exists, so a connection made before the thread reaches
  // accept waits in the queue and is not refused.
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  std::thread resetter([listener] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    // Reading part of the hello first means the reset arrives once the handshake has begun, not
    // while the connection is being set up.
    char hello[512];
    (void)::read(peer, hello, sizeof hello);
    // Lingering switched on with a time of zero makes close send a reset in place of the normal
    // end of a connection.
    const linger abortive{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(peer);
  });
  auto client = HttpClient::create({}, TestNetwork{{"api.github.test:" + port + ":127.0.0.1"},
                                                  veltrix::testing::hosting::test_ca().ca_file});
  ASSERT_THAT(client, Succeeds());
  auto reset = client->perform(get("https://api.github.test:" + port + "/x"));
  // The listener is closed only after the join, since the thread uses its descriptor in accept.
  resetter.join();
  ::close(listener);
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().kind, FailureKind::reset) << reset.error().message << " (curl " << reset.error().code << ")";
}

}  // namespace
}  // namespace veltrix::platform::http
