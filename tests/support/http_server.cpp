/*
 * Serves HTTP/1.x on the loopback interface, plain or over TLS, for tests. `Server::listen` opens
 * the socket and starts one accept thread, which gives each connection it admits a detached thread
 * in `serve`. There `Connection` gathers bytes, `parse_head` checks the head, the handler makes
 * the reply, and the loop goes on while the connection is kept alive. `open_` holds the live
 * descriptors under `mutex_`; `stop` shuts them down and waits until the set is empty.
 */
#include "support/http_server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "support/loopback.hpp"

namespace veltrix::testing::http {

// One OpenSSL server context for every accepted socket of a TLS server.
class TlsContext {
 public:
  static std::expected<std::shared_ptr<TlsContext>, std::string> load(const TlsFiles& files) {
    // A TLS write to a peer that left raises SIGPIPE: OpenSSL's socket writes have no
    // MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) return std::unexpected(std::string("SSL_CTX_new failed"));
    // Owned from here on, so the failure return below frees the context.
    auto context = std::shared_ptr<TlsContext>(new TlsContext(ctx));
    // The key is compared with the certificate after both are loaded, so a mismatched pair fails
    // here and not in the first handshake.
    if (SSL_CTX_use_certificate_chain_file(ctx, files.certificate_chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, files.private_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      char text[256];
      ERR_error_string_n(ERR_get_error(), text, sizeof text);
      return std::unexpected("load " + files.certificate_chain + ": " + text);
    }
    return context;
  }
  ~TlsContext() { SSL_CTX_free(ctx_); }
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  explicit TlsContext(SSL_CTX* ctx) : ctx_(ctx) {}
  SSL_CTX* ctx_;
};

namespace {

using namespace std::chrono_literals;

// Tested before each further read while the head's end is missing, so the buffer can pass it by up
// to one 16 KiB chunk before the request gets 431.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxHeaders = 100;
// Compared with the declared length, so a larger body is refused with 413 before the server waits
// for it.
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// A connection accepted beyond this many is closed without an answer.
constexpr std::size_t kMaxConnections = 128;
// How long a request may stall while it is read, and a connection may idle between
// requests.
constexpr auto kReadStall = 10s;
constexpr auto kKeepAliveIdle = 5s;
// A send blocked this long means the peer stopped reading.
constexpr int kSendTimeoutSeconds = 10;
// How often a waiting connection looks at the stop flag.
constexpr auto kStopPoll = 100ms;

bool equals_ignoring_case(std::string_view a, std::string_view b) { return same_header_name(a, b); }

// The characters HTTP allows in a method or header name; space, colon and control characters are
// not among them.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}


// The parts in order, as one gathered write on a plain socket: a large body goes out
// with its head without being copied behind it first.
bool send_all(int fd, SSL* tls, std::initializer_list<std::string_view> parts) {
  // `SSL_write_ex` takes one buffer at a time, so over TLS the parts go out one after the other.
  if (tls != nullptr) {
    for (std::string_view bytes : parts) {
      while (!bytes.empty()) {
        std::size_t written = 0;
        if (SSL_write_ex(tls, bytes.data(), bytes.size(), &written) != 1) return false;
        bytes.remove_prefix(written);
      }
    }
    return true;
  }
  std::array<iovec, 2> vectors{};
  std::size_t count = 0;
  for (std::string_view bytes : parts) {
    // An empty part must not take a vector: left last, it would keep `count` at 1 while `sendmsg`
    // sends 0 bytes, and the loop below would never end.
    if (bytes.empty()) continue;
    if (count == vectors.size()) return false;  // a programming fault: more parts than vectors
    vectors[count++] = iovec{const_cast<char*>(bytes.data()), bytes.size()};
  }
  iovec* next = vectors.data();
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;  // EAGAIN here is the send timeout: the peer stopped reading
    }
    // Moves past what the kernel took, which may end inside a part. With a 100-byte head, a
    // 1000-byte body and 300 bytes sent, the first round uses up the head, the second takes 200
    // from the body, and the next `sendmsg` starts at its remaining 800.
    for (auto left = static_cast<std::size_t>(sent); left > 0;) {
      const std::size_t taken = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + taken;
      next->iov_len -= taken;
      left -= taken;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return true;
}

// Names and values go out exactly as given, and the closing empty line is included, so the body
// can follow directly.
std::string head_text(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  for (const auto& [name, value] : headers) out.append(name).append(": ").append(value).append("\r\n");
  out.append("\r\n");
  return out;
}

// The socket side of one connection, handed to `produce` as its sink. It borrows the descriptor
// and the TLS session, which `serve` releases. The buffer outlives a single request: bytes read
// past the end of one are the start of the next.
class Connection final : public StreamSink {
 public:
  Connection(int fd, SSL* tls, const std::atomic<bool>& stop) : fd_(fd), tls_(tls), stop_(stop) {}

  bool write(std::string_view bytes) override { return send_all(fd_, tls_, {bytes}); }
  bool write(std::string_view head, std::string_view body) { return send_all(fd_, tls_, {head, body}); }
  bool stopping() const override { return stop_.load(); }

  // Reads more bytes into the buffer, waiting at most `limit`; false at the end of the
  // stream, on an error, at the limit or when the server stops.
  bool fill(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (stop_.load()) return false;
      // Bytes OpenSSL has already decrypted no longer make the socket readable, so `poll` could
      // wait for data that is here.
      if (tls_ != nullptr && SSL_pending(tls_) > 0) return read_some();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd wait{fd_, POLLIN, 0};
      // Waits in slices of at most 100 ms. With 250 ms left and a silent peer, the waits are about
      // 100, 100 and 50 ms, with the stop flag read before each.
      const int ready = ::poll(&wait, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kStopPoll)).count()));
      if (ready < 0 && errno != EINTR) return false;
      // A slice that ran out or a signal goes back to the stop flag and the deadline.
      if (ready <= 0) continue;
      if (tls_ != nullptr) return read_some();
      char chunk[16384];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  }

  std::string& buffer() { return buffer_; }

 private:
  // One TLS read; the socket's receive timeout bounds a partial record.
  bool read_some() {
    char chunk[16384];
    std::size_t got = 0;
    // An orderly end, an error and the receive timeout all land here, and the caller treats them
    // alike.
    if (SSL_read_ex(tls_, chunk, sizeof chunk, &got) != 1) return false;
    buffer_.append(chunk, got);
    return true;
  }

  int fd_;
  SSL* tls_;
  const std::atomic<bool>& stop_;
  std::string buffer_;
};

// Answers a malformed or refused request and ends the connection.
void refuse(Connection& connection, int status) {
  // Both callers leave the request loop afterwards, so the result of the write does not matter.
  // After a malformed head nobody can tell where the next request would begin, hence the close.
  Response response{status, "text/plain; charset=utf-8", std::string(reason_phrase(status)) + "\n", {}};
  std::vector<std::pair<std::string, std::string>> headers{
      {"Content-Type", response.content_type},
      {"Content-Length", std::to_string(response.body.size())},
      {"Connection", "close"}};
  connection.write(head_text(status, headers) + response.body);
}

// What `parse_head` learns from the head alone. `serve` fills in the request's body and connection
// number later.
struct Head {
  Request request;
  bool keep_alive = true;
  bool expects_continue = false;
  std::size_t content_length = 0;
};

// The request line and headers of `text` (without the empty line), or the status
// that refuses them.
std::expected<Head, int> parse_head(std::string_view text) {
  Head head;
  std::size_t line_end = text.find("\r\n");
  const std::string_view request_line = text.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  // The target is what lies between the first and the last space. In "GET /a?x=1 HTTP/1.1" these
  // are at 3 and 10, which gives six characters, "/a?x=1". With a single space both positions are
  // equal and the line is refused.
  const std::size_t second_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || second_space == first_space) return std::unexpected(400);
  head.request.method = std::string(request_line.substr(0, first_space));
  const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
  head.request.target = std::string(target);
  const std::string_view version = request_line.substr(second_space + 1);
  // Only targets that begin with a slash are taken; a full URL or "*" gets 400.
  if (head.request.method.empty() || target.empty() || target.front() != '/') return std::unexpected(400);
  for (char c : head.request.method) {
    if (!is_token_char(c)) return std::unexpected(400);
  }
  // HTTP/1.0 closes after each answer unless a Connection header below asks to keep it; 1.1 is the
  // reverse.
  if (version == "HTTP/1.0") {
    head.keep_alive = false;
  } else if (version != "HTTP/1.1") {
    return std::unexpected(505);
  }
  const std::size_t question = target.find('?');
  // Split first, decoded second, so an encoded question mark stays part of the path. The query is
  // kept raw, because `query_value` must find its separators before it decodes.
  head.request.path = percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) head.request.query = std::string(target.substr(question + 1));

  std::optional<std::size_t> content_length;
  // `line_end` is the break in front of the next header. The caller cut the text before the empty
  // line, so the last header has no break after it and ends the loop; a request without headers
  // never enters it.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = text.find("\r\n", start);
    const std::string_view line = text.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::unexpected(400);
    const std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!is_token_char(c)) return std::unexpected(400);  // also a folded or space-padded name
    }
    const std::string_view value = trim_ows(line.substr(colon + 1));
    // The limit is tested before adding: 100 headers pass, the 101st gets 431.
    if (head.request.headers.size() == kMaxHeaders) return std::unexpected(431);
    head.request.headers.emplace_back(std::string(name), std::string(value));

    if (equals_ignoring_case(name, "content-length")) {
      // Twelve digits stay far below what a 64-bit size holds, so the sum below cannot overflow.
      if (value.empty() || value.size() > 12) return std::unexpected(400);
      std::size_t length = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return std::unexpected(400);
        length = length * 10 + static_cast<std::size_t>(c - '0');
      }
      // A repeated length is accepted when it is the same number. Two different ones would leave
      // it open where the body ends and the next request starts.
      if (content_length && *content_length != length) return std::unexpected(400);
      content_length = length;
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
      // Chunked bodies are not read. Going on would take the chunks for the next request, so the
      // request is refused.
      return std::unexpected(501);
    } else if (equals_ignoring_case(name, "connection")) {
      if (equals_ignoring_case(value, "close")) head.keep_alive = false;
      if (equals_ignoring_case(value, "keep-alive") && version == "HTTP/1.0") head.keep_alive = true;
    } else if (equals_ignoring_case(name, "expect")) {
      if (!equals_ignoring_case(value, "100-continue")) return std::unexpected(417);
      head.expects_continue = true;
    }
  }
  // Without the header the request has no body, and whatever follows belongs to the next one.
  head.content_length = content_length.value_or(0);
  if (head.content_length > kMaxBody) return std::unexpected(413);
  return head;
}

}  // namespace

// Folds ASCII letters alone and ignores the locale, as header names need. Also used here for a few
// header values, such as "close".
bool same_header_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first header of that name wins. The view points into this request's headers, so it must not
// outlive them.
std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// The first match wins, and an empty value differs from an absent one: in "a=1&b&c=2", `b` gives
// an empty string and `d` gives none. Names and values are decoded after the split, so an encoded
// "&" or "=" stays inside its value.
std::optional<std::string> Request::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (percent_decode(pair.substr(0, equals), true) != name) continue;
    return equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1), true);
  }
  return std::nullopt;
}

// A status not listed still goes out with its own number, with "Unknown" as its text. `refuse`
// uses the same text as its body.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}


std::expected<std::unique_ptr<Server>, std::string> Server::listen(std::uint16_t port, Handler handler,
                                                                   std::optional<TlsFiles> tls) {
  // Loaded before the socket is opened, so a bad certificate leaves no descriptor to close.
  std::shared_ptr<TlsContext> context;
  if (tls) {
    auto loaded = TlsContext::load(*tls);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    context = std::move(*loaded);
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  // Only SO_REUSEADDR: a second bridge on a taken port must fail, not share it.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = veltrix::testing::loopback_address(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    std::string error = std::string("listen on 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return std::unexpected(std::move(error));
  }
  // With port 0 the system has picked one by now; this reads it back for `port()`.
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string error = std::string("getsockname: ") + std::strerror(errno);
    ::close(fd);
    return std::unexpected(std::move(error));
  }
  return std::unique_ptr<Server>(new Server(fd, ntohs(address.sin_port), std::move(handler), std::move(context)));
}

// The accept thread starts in this constructor and may serve a request at once, so everything it
// uses must be initialised before `acceptor_`. The order is that of the member declarations, not
// of this list.
Server::Server(int listen_fd, std::uint16_t port, Handler handler, std::shared_ptr<TlsContext> tls)
    : listen_fd_(listen_fd),
      port_(port),
      handler_(std::move(handler)),
      tls_(std::move(tls)),
      acceptor_([this] { accept_loop(); }) {}

Server::~Server() { stop(); }

// The first call does the work; a later one returns at once, even while the first still waits. A
// handler must not call it: its own connection stays in `open_` until the handler returns, so the
// wait would never end.
void Server::stop() {
  if (stopping_.exchange(true)) return;
  // Wakes the blocked accept.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined before the listening socket is closed, so `accept4` never runs on a reused descriptor
  // number, and before `open_` is walked, so no connection is added behind the loop.
  acceptor_.join();
  ::close(listen_fd_);
  std::unique_lock lock(mutex_);
  // Wakes every connection blocked in a read or in a send to a peer that stopped reading.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  // The wait releases the lock, which each ending connection needs to take itself out. The threads
  // are detached and use this object, so returning earlier would let them run on a destroyed
  // server.
  connections_done_.wait(lock, [&] { return open_.empty(); });
}

void Server::accept_loop() {
  while (!stopping_.load()) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The signal or the vanished client concerns this one call; the listener is still good.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_.load()) return;
      std::this_thread::sleep_for(10ms);  // out of descriptors: let connections end
      continue;
    }
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mutex_);
      if (open_.size() >= kMaxConnections || stopping_.load()) {
        ::close(fd);
        continue;
      }
      // Entered before the thread starts, so `stop` counts the connection even if its thread has
      // not run yet.
      open_.insert(fd);
      number = ++accepted_;
    }
    std::thread([this, fd, number] { serve(fd, number); }).detach();
  }
}

void Server::serve(int fd, std::uint64_t number) {
  timeval send_timeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  SSL* tls = nullptr;
  bool keep_going = true;
  if (tls_) {
    // The handshake and partial records wait at most this long; `stop` wakes them.
    timeval receive_timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    tls = SSL_new(tls_->get());
    // A failed handshake skips the request loop and goes straight to the clean-up at the end.
    keep_going = tls != nullptr && SSL_set_fd(tls, fd) == 1 && SSL_accept(tls) == 1;
  }
  Connection connection(fd, tls, stopping_);
  std::string& buffer = connection.buffer();
  while (keep_going && !stopping_.load()) {
    std::size_t head_end;
    // With an empty buffer the connection is idle and gets 5 s for its next byte. Once part of a
    // request is here, or was left over from the last read, each read may take 10 s.
    bool first_byte = buffer.empty();
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        refuse(connection, 431);
        keep_going = false;
        break;
      }
      if (!connection.fill(first_byte ? kKeepAliveIdle : kReadStall)) {
        keep_going = false;
        break;
      }
      first_byte = false;
    }
    if (!keep_going) break;

    auto head = parse_head(std::string_view(buffer).substr(0, head_end));
    if (!head) {
      refuse(connection, head.error());
      break;
    }
    // Drops the head and the four bytes of the empty line, so the buffer now starts with the body.
    buffer.erase(0, head_end + 4);
    // The client holds its body back until told to go on. If the whole body is here already, the
    // interim answer is left out.
    if (head->expects_continue && buffer.size() < head->content_length) {
      if (!connection.write("HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    while (buffer.size() < head->content_length) {
      if (!connection.fill(kReadStall)) {
        keep_going = false;
        break;
      }
    }
    if (!keep_going) break;
    Request& request = head->request;
    request.connection = number;
    // Takes exactly the declared length. With length 5 and "helloGET /" in the buffer, the body is
    // "hello" and "GET /" stays for the next round.
    request.body = buffer.substr(0, head->content_length);
    buffer.erase(0, head->content_length);

    Reply reply;
    // An exception that left this detached thread would end the whole test process; the client
    // gets a 500 instead.
    try {
      reply = handler_(request);
    } catch (...) {
      reply = Response{500, "text/plain; charset=utf-8", "Internal Server Error\n", {}};
    }

    // Leaves without writing a byte, so the client sees the connection end where an answer was
    // due.
    if (std::holds_alternative<CloseConnection>(reply)) break;
    if (auto* stream = std::get_if<StreamResponse>(&reply)) {
      std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", stream->content_type}};
      headers.insert(headers.end(), stream->headers.begin(), stream->headers.end());
      // A stream has no Content-Length, so closing the connection is what marks the end of its
      // body.
      headers.emplace_back("Connection", "close");
      if (connection.write(head_text(stream->status, headers)) && request.method != "HEAD") {
        stream->produce(connection);
      }
      break;
    }
    const Response& response = std::get<Response>(reply);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!response.content_type.empty()) headers.emplace_back("Content-Type", response.content_type);
    // A 204 has no body and so no length.
    if (response.status != 204) headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    headers.insert(headers.end(), response.headers.begin(), response.headers.end());
    headers.emplace_back("Connection", head->keep_alive ? "keep-alive" : "close");
    const std::string head_bytes = head_text(response.status, headers);
    // A HEAD answer keeps the Content-Length of the body it leaves out.
    const bool with_body = request.method != "HEAD" && response.status != 204;
    if (!connection.write(head_bytes, with_body ? std::string_view(response.body) : std::string_view())) break;
    keep_going = head->keep_alive;
  }
  if (tls != nullptr) {
    // Sends the closing notice once and does not wait for the peer's. The session goes before its
    // descriptor is closed.
    SSL_shutdown(tls);
    SSL_free(tls);
  }
  std::lock_guard lock(mutex_);
  // Closed under the lock, so that `stop` never shuts down a reused descriptor number.
  open_.erase(fd);
  ::close(fd);
  // Notified with the lock held, so `stop` cannot see the empty set and let the condition variable
  // be destroyed during this call.
  connections_done_.notify_all();
}

}  // namespace veltrix::testing::http
