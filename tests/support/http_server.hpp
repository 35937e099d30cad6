#pragma once
// A small HTTP/1.1 server for the test bridge and the hosting stand-ins, listening on
// 127.0.0.1 only, plain or over TLS: one thread per connection, requests with a
// Content-Length body (a chunked request body is refused with 501), keep-alive between
// requests, and long-lived streams for server-sent events. Its handler sees each
// request whole and answers it with a complete response, a stream, or a closed
// connection.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include <vector>

#include "core/percent_decode.hpp"

namespace veltrix::testing::http {

struct Request {
  std::string method;
  std::string target;  // the request-target as sent
  std::string path;    // percent-decoded, without the query
  std::string query;  // as sent, after the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  std::uint64_t connection = 0;  // numbered from 1 in the order the server accepted them

  // The first value of the header `name`, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The first value of the query parameter `name`, percent-decoded ("+" is a space).
  std::optional<std::string> query_value(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Where a stream writes after its head has gone out.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends `bytes` whole; false once the peer is gone or a send stayed blocked too long.
  virtual bool write(std::string_view bytes) = 0;
  // True once the server is stopping: the stream should end.
  virtual bool stopping() const = 0;
};

// A response whose body is written by `produce` until it returns; the connection then
// closes, which ends the body.
struct StreamResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::function<void(StreamSink&)> produce;
};

// No answer: the connection closes at once.
struct CloseConnection {};

using Reply = std::variant<Response, StreamResponse, CloseConnection>;
using Handler = std::function<Reply(const Request&)>;

// Whether two header names are the same, compared without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// The standard reason phrase of `status` ("OK", "Not Found", ...), "Unknown" otherwise.
std::string_view reason_phrase(int status);

using veltrix::percent_decode;

// The PEM files of a TLS server: its certificate chain and its private key.
struct TlsFiles {
  std::string certificate_chain;  // a path
  std::string private_key;        // a path
};

class TlsContext;

class Server {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks) and starts accepting,
  // over TLS with `tls`; `handler` runs on the connections' threads, several at once.
  // Fails with the system's or OpenSSL's text.
  static std::expected<std::unique_ptr<Server>, std::string> listen(std::uint16_t port, Handler handler,
                                                                    std::optional<TlsFiles> tls = {});

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  bool stopping() const { return stopping_.load(); }

  // Stops accepting, ends every connection and waits for their threads. Idempotent.
  void stop();

 private:
  Server(int listen_fd, std::uint16_t port, Handler handler, std::shared_ptr<TlsContext> tls);
  void accept_loop();
  void serve(int fd, std::uint64_t number);

  int listen_fd_;
  std::uint16_t port_;
  Handler handler_;
  std::shared_ptr<TlsContext> tls_;  // none: plain HTTP
  std::uint64_t accepted_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable connections_done_;
  std::set<int> open_;  // the descriptors of the connections being served
  std::thread acceptor_;
};

}  // namespace veltrix::testing::http
