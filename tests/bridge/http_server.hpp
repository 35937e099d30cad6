#pragma once
// A small HTTP/1.1 server for the test bridge, listening on 127.0.0.1 only: one thread
// per connection, requests with a Content-Length body (a chunked request body is
// refused with 501), keep-alive between requests, and long-lived streams for
// server-sent events. Its handler sees each request whole and answers it with a
// complete response or a stream.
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

#include "core/percent_decode.hpp"
#include <vector>

namespace veltrix_bridge::http {

struct Request {
  std::string method;
  std::string path;   // percent-decoded, without the query
  std::string query;  // as sent, after the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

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
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::function<void(StreamSink&)> produce;
};

using Reply = std::variant<Response, StreamResponse>;
using Handler = std::function<Reply(const Request&)>;

// Whether two header names are the same, compared without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// The standard reason phrase of `status` ("OK", "Not Found", ...), "Unknown" otherwise.
std::string_view reason_phrase(int status);

using veltrix::percent_decode;

class Server {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks) and starts accepting;
  // `handler` runs on the connections' threads, several at once. Fails with the
  // system's text.
  static std::expected<std::unique_ptr<Server>, std::string> listen(std::uint16_t port, Handler handler);

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  bool stopping() const { return stopping_.load(); }

  // Stops accepting, ends every connection and waits for their threads. Idempotent.
  void stop();

 private:
  Server(int listen_fd, std::uint16_t port, Handler handler);
  void accept_loop();
  void serve(int fd);

  int listen_fd_;
  std::uint16_t port_;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable connections_done_;
  std::set<int> open_;  // the descriptors of the connections being served
  std::thread acceptor_;
};

}  // namespace veltrix_bridge::http
