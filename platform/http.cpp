/*
 * Runs one HTTPS exchange at a time on a reused libcurl easy handle, driven through a multi handle
 * so that the waiting thread regains control between steps. `perform` checks the request, resets
 * the handle, sets its options again and loops until libcurl reports a result or the exchange must
 * stop. The body, header and progress callbacks run inside that loop and share one `Exchange` on
 * its stack, which collects the response and the reason for an early end. That reason is read
 * before libcurl's result, which would show a cancelled and an idle exchange as the same abort.
 */
#include "platform/http.hpp"

#include <cerrno>

#include <cstring>
#include <mutex>

#include <strings.h>

#include "platform/curl.hpp"

namespace veltrix::platform::http {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the wait for the sockets wakes to look at the cancel flag and the idle limit.
constexpr auto kPollSlice = 50ms;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl::global_init(CURL_GLOBAL_DEFAULT); });
}

bool holds_line_break_or_nul(std::string_view text) {
  // The length 3 is given because a view built from the bare literal would end at its NUL and
  // search for CR and LF alone. A line break inside a value would begin a header line of its own,
  // and a NUL would cut the text short at `c_str()`.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// The kind of a finished transfer's failure. The system's error of the connection tells
// a reset during the handshake (which libcurl reports as a TLS connect error) from a
// handshake that failed, and a refused connection from another that could not be made.
FailureKind failure_kind(CURLcode code, long os_error) {
  // Three errno values count as a reset, so CURLE_SSL_CONNECT_ERROR with ECONNRESET becomes
  // `reset`, while the same code with errno 0 becomes `tls`.
  const bool reset = os_error == ECONNRESET || os_error == EPIPE || os_error == ECONNABORTED;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return FailureKind::dns;
    case CURLE_COULDNT_CONNECT:
      if (os_error == ECONNREFUSED) return FailureKind::refused;
      if (os_error == ETIMEDOUT) return FailureKind::timed_out;
      return reset ? FailureKind::reset : FailureKind::other;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return FailureKind::reset;
    case CURLE_OPERATION_TIMEDOUT: return FailureKind::timed_out;
    default: break;
  }
  if (is_tls_failure(code)) return reset ? FailureKind::reset : FailureKind::tls;
  return FailureKind::other;
}

// A header list whose strings are wiped before it is freed: they may hold a token.
struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = list; item != nullptr; item = item->next) explicit_bzero(item->data, std::strlen(item->data));
    curl::slist_free_all(list);
  }
  bool append(std::string line) {
    // libcurl copies the string, so the local one can be wiped at once, on failure too. A null
    // result leaves the old list intact; assigning it straight to `list` would lose strings that
    // the destructor still has to wipe.
    curl_slist* grown = curl::slist_append(list, line.c_str());
    explicit_bzero(line.data(), line.size());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

enum class Abort { none, cancelled, idle, body_cap };

// What the callbacks of one exchange share.
struct Exchange {
  Response response;
  std::optional<std::size_t> body_cap;
  std::chrono::milliseconds idle{};
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(std::string_view, const std::vector<Header>&)>* on_chunk = nullptr;
  // Starts at construction, so resolving and connecting count against the idle limit too until
  // something moves.
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0;
  curl_off_t seen_up = 0;
  Abort abort = Abort::none;

  // Whether the exchange must end now; remembers why.
  bool should_abort() {
    // The first reason stays, so a cancel raised after the body cap was passed does not change the
    // reported failure. When one check finds both a raised flag and a passed idle limit, the
    // cancel wins.
    if (abort != Abort::none) return true;
    if (cancel != nullptr && cancel->load()) {
      abort = Abort::cancelled;
    } else if (Clock::now() - last_activity > idle) {
      abort = Abort::idle;
    }
    return abort != Abort::none;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  exchange.last_activity = Clock::now();
  // The cap is inclusive: with a cap of 10 and 8 bytes held, a chunk of 2 is kept, while one of 3
  // ends the exchange before any of it is stored or handed to `on_chunk`. Returning 0 for a chunk
  // that has bytes makes libcurl stop with a write error.
  if (exchange.body_cap && exchange.response.body.size() + bytes > *exchange.body_cap) {
    exchange.abort = Abort::body_cap;
    return 0;
  }
  exchange.response.body.append(data, bytes);
  if (exchange.on_chunk != nullptr && *exchange.on_chunk) {
    (*exchange.on_chunk)(std::string_view(data, bytes), exchange.response.headers);
  }
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  exchange.last_activity = Clock::now();
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    exchange.response.headers.clear();  // a new status line: an interim response ended
    return bytes;
  }
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped. It still returns `bytes`,
  // since another number would make libcurl fail the transfer.
  if (colon == std::string_view::npos || colon == 0) return bytes;
  exchange.response.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return bytes;
}

// libcurl calls this also when nothing has moved, so only a change in a counter renews
// `last_activity`; renewing it on each call would keep the idle limit from passing. The upload
// counter keeps a long send alive, during which no body or header may arrive. A nonzero return
// aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (down != exchange.seen_down || up != exchange.seen_up) {
    exchange.seen_down = down;
    exchange.seen_up = up;
    exchange.last_activity = Clock::now();
  }
  return exchange.should_abort() ? 1 : 0;
}

// Under a test network, whether the URL's host and port have a resolve entry.
bool mapped(const TestNetwork& network, const std::string& url) {
  CURLU* parsed = curl::url();
  if (parsed == nullptr) return false;
  bool found = false;
  char* host = nullptr;
  char* port = nullptr;
  if (curl::url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl::url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl::url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    // An https URL on host example.test without a port gives the prefix "example.test:443:", since
    // CURLU_DEFAULT_PORT supplies the scheme's port. The closing colon keeps port 443 from
    // matching an entry for 4430, and the size test refuses an entry with nothing after the
    // prefix.
    const std::string prefix = std::string(host) + ":" + port + ":";
    for (const std::string& entry : network.resolve) {
      if (entry.size() > prefix.size() && strncasecmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0) found = true;
    }
  }
  curl::free(host);
  curl::free(port);
  curl::url_cleanup(parsed);
  return found;
}

Failure failure(FailureKind kind, std::string message, int code = 0) {
  return Failure{kind, std::move(message), code};
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (same_header_name(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

bool same_header_name(std::string_view a, std::string_view b) {
  // Views need not end in a NUL, so equal sizes are required first and then bound the comparison;
  // without that, "Content" would match "Content-Type".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct HttpClient::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* resolve = nullptr;
  Limits limits;
  std::optional<TestNetwork> network;
  char error_text[CURL_ERROR_SIZE] = {};  // libcurl writes here for the handle's life

  ~Handles() {
    // The easy handle goes before the multi handle it was used with, and the resolve list goes
    // last because libcurl refers to it without copying.
    if (easy != nullptr) curl::easy_cleanup(easy);
    if (multi != nullptr) curl::multi_cleanup(multi);
    curl::slist_free_all(resolve);
  }
};

HttpClient::HttpClient(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defined here, where `Handles` is complete, as unique_ptr needs for deletion. A moved-from client
// must not `perform`, which dereferences the handles unchecked.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(Limits limits, std::optional<TestNetwork> network) {
  global_init();
  auto handles = std::make_unique<Handles>();
  handles->multi = curl::multi_init();
  handles->easy = curl::easy_init();
  if (handles->multi == nullptr || handles->easy == nullptr) {
    return std::unexpected(curl::load_failure().value_or("could not create an HTTP handle"));
  }
  if (network) {
    for (const std::string& entry : network->resolve) {
      curl_slist* grown = curl::slist_append(handles->resolve, entry.c_str());
      if (grown == nullptr) return std::unexpected("could not create an HTTP handle");
      handles->resolve = grown;
    }
  }
  handles->limits = limits;
  handles->network = std::move(network);
  return HttpClient(std::move(handles));
}

std::expected<Response, Failure> HttpClient::perform(const Request& request) {
  Handles& h = *handles_;
  for (const Header& header : request.headers) {
    if (holds_line_break_or_nul(header.name) || holds_line_break_or_nul(header.value)) {
      return std::unexpected(failure(FailureKind::other, std::string(kInvalidHeaderText)));
    }
  }
  if (h.network && !mapped(*h.network, request.url)) {
    return std::unexpected(failure(FailureKind::other, "host not mapped in the test network"));
  }

  HeaderList headers;
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's form of a header with an empty value ("Name:" removes it).
    const bool appended =
        header.value.empty() ? headers.append(header.name + ";") : headers.append(header.name + ": " + header.value);
    if (!appended) return std::unexpected(failure(FailureKind::other, "out of memory"));
  }
  // An empty "Expect:" takes out the Expect: 100-continue that libcurl may add to larger uploads,
  // which would hold the body back while it waits for the server's answer.
  if (!headers.append("Expect:")) return std::unexpected(failure(FailureKind::other, "out of memory"));

  CURL* easy = h.easy;
  // Also drops the pointers to the previous request's header list and `Exchange`, which are gone
  // by now, so the options below have to be set for each request.
  curl::easy_reset(easy);  // keeps the live connection
  char* error_text = h.error_text;
  error_text[0] = '\0';
  Exchange exchange;
  exchange.body_cap = h.limits.body_cap;
  exchange.idle = h.limits.idle;
  exchange.cancel = request.cancel.get();
  exchange.on_chunk = &request.on_chunk;

  curl::easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl::easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl::easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl::easy_setopt(easy, CURLOPT_FOLLOWLOCATION, h.limits.redirects > 0 ? 1L : 0L);
  if (h.limits.redirects > 0) curl::easy_setopt(easy, CURLOPT_MAXREDIRS, h.limits.redirects);
  curl::easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl::easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl::easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl::easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(h.limits.connect.count()));
  if (h.limits.deadline) curl::easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(h.limits.deadline->count()));
  curl::easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl::easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl::easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl::easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl::easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl::easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl::easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl::easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
  if (h.network) {
    curl::easy_setopt(easy, CURLOPT_RESOLVE, h.resolve);
    // Trust comes from `ca_file` alone: a null CAPATH drops a default certificate folder, and "*"
    // as NOPROXY overrides proxies named by the environment.
    curl::easy_setopt(easy, CURLOPT_CAINFO, h.network->ca_file.c_str());
    curl::easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl::easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  if (request.method == "GET") {
    curl::easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl::easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // POST, PUT and PATCH come here even with an empty body, so that they are sent with a length of
  // 0. The bytes are not copied, so `request.body` must stay unchanged until the transfer ends;
  // the explicit size lets it hold NUL bytes.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl::easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl::easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  if (curl::multi_add_handle(h.multi, easy) != CURLM_OK) {
    return std::unexpected(failure(FailureKind::other, "could not start the request"));
  }
  std::optional<CURLcode> result;
  for (;;) {
    int running = 0;
    if (curl::multi_perform(h.multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl::multi_info_read(h.multi, &queued)) {
      // The result is copied out because `message` points to libcurl's memory, which does not
      // outlast the handle's removal below.
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (result || running == 0) break;
    // Also checked here: libcurl may not call the progress callback while a socket idles.
    if (exchange.should_abort()) break;
    curl::multi_poll(h.multi, nullptr, 0, static_cast<int>(kPollSlice.count()), nullptr);
  }
  long status = 0;
  curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Each way out of the loop passes here, as the next `perform` adds the handle again and adding
  // it twice fails. The status, read just before, is 0 when no response arrived.
  curl::multi_remove_handle(h.multi, easy);

  switch (exchange.abort) {
    case Abort::cancelled:
      return std::unexpected(failure(FailureKind::cancelled, "request cancelled", CURLE_ABORTED_BY_CALLBACK));
    case Abort::idle:
      return std::unexpected(
          failure(FailureKind::timed_out, "no data received within the idle limit", CURLE_OPERATION_TIMEDOUT));
    case Abort::body_cap:
      return std::unexpected(failure(FailureKind::too_large, "response body too large", CURLE_WRITE_ERROR));
    case Abort::none: break;
  }
  if (!result) return std::unexpected(failure(FailureKind::other, "the request did not complete"));
  if (*result != CURLE_OK) {
    // libcurl does not fill the buffer for each error, hence the general text as a fallback.
    std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl::easy_strerror(*result));
    long os_error = 0;
    curl::easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
    return std::unexpected(failure(failure_kind(*result, os_error), std::move(message), static_cast<int>(*result)));
  }
  // A finished exchange succeeds whatever its status, so a 404 arrives here too and the caller
  // must look at `status`.
  exchange.response.status = status;
  return std::move(exchange.response);
}

}  // namespace veltrix::platform::http
