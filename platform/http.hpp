#pragma once
// One HTTPS client over one libcurl easy handle, so that its requests reuse their
// connection: https only, no redirect followed unless the client allows some (to https
// only), no cookies, netrc or negotiated
// authentication, certificates always verified, proxies from the environment. Not
// thread-safe: one request at a time. `perform` blocks; call it on a blocking worker.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix::platform::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "GET", "POST", "PUT", "PATCH", "DELETE"
  std::string url;
  std::vector<Header> headers;  // a value holding CR, LF or NUL refuses the request unsent
  std::string body;             // sent as it is when not empty
  // Raised by another thread, it ends the request as `cancelled`; none: never cancelled.
  std::shared_ptr<const std::atomic<bool>> cancel{};
  // Called with every received chunk of the final response's body, and that response's
  // headers so far; the body is still collected.
  std::function<void(std::string_view chunk, const std::vector<Header>& headers)> on_chunk{};
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // the final response's, in order (an interim 1xx's are dropped)
  std::string body;

  // The first value of header `name`, compared ignoring ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class FailureKind {
  tls,        // the handshake or the peer's certificate failed
  reset,      // the peer reset or closed the connection, during the handshake too
  refused,    // nothing listens at the address: the connection was refused
  dns,        // the host's name (or the proxy's) did not resolve
  cancelled,  // the request's cancel flag was raised
  timed_out,  // a limit passed: connect, idle or the whole exchange
  too_large,  // the response body passed `Limits::body_cap`
  other,      // anything else, an unsent request included
};

// `message` is libcurl's description (it names host and port, never a header) or one
// of this layer's own texts.
struct Failure {
  FailureKind kind = FailureKind::other;
  std::string message;
  int code = 0;  // libcurl's CURLcode, or what it would report; 0 for this layer's own refusals
};

inline constexpr std::string_view kInvalidHeaderText = "invalid header value";

struct Limits {
  std::chrono::milliseconds connect{30'000};
  // From the last byte sent or received.
  std::chrono::milliseconds idle{120'000};
  std::optional<std::chrono::milliseconds> deadline;  // the whole exchange
  std::optional<std::size_t> body_cap;                 // response body bytes
  long redirects = 0;                                  // followed at most, to https only
};

// Where tests send requests: resolve entries "host:port:127.0.0.1" and the one CA file
// to trust. With it no request goes to a resolver, a proxy or a host not listed.
// Application state that only tests and the test bridge place.
struct TestNetwork {
  std::vector<std::string> resolve;
  std::filesystem::path ca_file;
  friend bool operator==(const TestNetwork&, const TestNetwork&) = default;
};

class HttpClient {
 public:
  // Fails with libcurl's text when it cannot make a handle.
  static std::expected<HttpClient, std::string> create(Limits limits, std::optional<TestNetwork> network = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends `request` and reads the whole response. Our copies of the headers (the
  // header list's strings) are wiped before it returns.
  std::expected<Response, Failure> perform(const Request& request);

 private:
  struct Handles;
  explicit HttpClient(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// Whether two header names are the same, compared ignoring ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

}  // namespace veltrix::platform::http
