#pragma once
// A loopback HTTPS server standing in for a hosting service, on 127.0.0.1 and a port
// the system picks, with the certificate of `test_ca`. Each test scripts its routes
// (method and exact raw request-target, or a handler); a request no route answers gets
// 501 and is recorded as unscripted. Every request is recorded in arrival order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "support/hosting/test_ca.hpp"
#include "support/http_server.hpp"

namespace veltrix::testing::hosting {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, before any decoding
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connection = 0;
  bool scripted = true;  // false: no route answered it (501)

  // The values of header `name`, compared ignoring ASCII case.
  std::vector<std::string> header_values(std::string_view name) const;
};

// Answers for scripted routes.
http::Reply respond(int status, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers = {});
// The head of `status`, then nothing for `pause`, then the end of an empty body.
http::Reply stall_after_head(std::chrono::milliseconds pause, int status = 200);
// The head of `status`, then `body` one byte each `every`.
http::Reply trickle(std::string body, std::chrono::milliseconds every, int status = 200);
// The connection closed without an answer.
http::Reply close_connection();

enum class Certificate { trusted, untrusted };

class HostingStandIn {
 public:
  // Throws when the server cannot start.
  explicit HostingStandIn(Certificate certificate = Certificate::trusted);
  ~HostingStandIn();
  HostingStandIn(const HostingStandIn&) = delete;
  HostingStandIn& operator=(const HostingStandIn&) = delete;

  // Answers every `method` request for exactly `target` with `reply`.
  void on(std::string method, std::string target, http::Reply reply);
  // Asks `handler` about every request no earlier route took; none passes it on.
  void on(std::function<std::optional<http::Reply>(const http::Request&)> handler);

  std::vector<RecordedRequest> requests() const;
  // Whether the recorded requests are exactly these (method, target) pairs, in order.
  ::testing::AssertionResult saw(const std::vector<std::pair<std::string, std::string>>& sequence) const;

  std::uint16_t port() const;
  // "https://<host>:<port>".
  std::string base(std::string_view host = kGithubHost) const;
  // Every stand-in name mapped to this server, and the trusted CA.
  platform::http::TestNetwork network() const;

 private:
  http::Reply answer(const http::Request& request);

  struct Route {
    std::string method;
    std::string target;
    std::optional<http::Reply> reply;
    std::function<std::optional<http::Reply>(const http::Request&)> handler;
  };
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<http::Server> server_;  // last: stops before the routes go
};

}  // namespace veltrix::testing::hosting
