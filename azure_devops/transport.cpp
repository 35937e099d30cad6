/*
 * Checks a request against the client's collection and limits, sends it once over a new HTTP
 * client, and turns the outcome into a response or a `DevOpsError`. The checks come before the
 * authorization value is built, so a refused request never has the credential encoded for it. URLs
 * are judged on libcurl's own parse, and each part is compared after normalizing or decoding.
 * Buffers that held the credential in plain or encoded form are wiped as soon as they have served.
 * The client is only read, which lets several threads share it.
 */
#include "azure_devops/transport.hpp"

#include <memory>
#include <vector>

#include "core/base64.hpp"
#include "core/lower_case.hpp"
#include "core/percent_decode.hpp"
#include "platform/curl.hpp"
#include "platform/unicode.hpp"

namespace veltrix::azure_devops {
namespace {

namespace http = platform::http;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Resolve (10 s) and connect (15 s) share one libcurl limit; the idle limit stands for
// the send and receive time-outs.
constexpr auto kConnectLimit = 25s;
constexpr auto kIdleLimit = 30s;

struct UrlDeleter {
  void operator()(CURLU* url) const { platform::curl::url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the text it hands out; it is copied and released here, so callers own a plain
// string. A part that is absent and one that cannot be read both give `nullopt`.
std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (platform::curl::url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  platform::curl::free(text);
  return copy;
}

// The URL as libcurl parses it, its path as written: dot segments are not resolved, so
// that the check sees them.
Url parse_url(std::string_view text) {
  Url url(platform::curl::url());
  if (!url) return url;
  const std::string owned(text);
  if (platform::curl::url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) url.reset();
  return url;
}

// Only the code `absent` counts as missing. Any other result, another error included, counts as
// present, so the caller refuses the URL in doubt.
bool has_part(CURLU* url, CURLUPart part, CURLUcode absent) {
  char* text = nullptr;
  const CURLUcode code = platform::curl::url_get(url, part, &text, 0);
  platform::curl::free(text);
  return code != absent;
}

struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

std::optional<UrlOrigin> origin_of(CURLU* url) {
  auto scheme = get_part(url, CURLUPART_SCHEME);
  auto host = get_part(url, CURLUPART_HOST);
  auto port = get_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlOrigin{to_lower_ascii(*scheme), to_lower_ascii(*host), *port};
}

// Judges the decoded text, since a server may decode it too: "%2e%2e" becomes ".." and is refused.
// A "%" left after one decoding is refused as well, so "%252F", which decodes to "%2F", cannot
// turn into a slash in a second round. Empty segments pass; a leading or trailing slash produces
// them.
bool acceptable_segment(std::string_view raw) {
  if (raw.empty()) return true;
  const std::string decoded = percent_decode(raw, false);
  if (!platform::is_valid_utf8(decoded) || decoded == "." || decoded == "..") return false;
  // The explicit length 6 keeps the leading NUL in the set; without it the view would end there
  // and be empty.
  return decoded.find_first_of(std::string_view("\0\n\r%/\\", 6)) == std::string::npos;
}

bool is_sent_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PATCH" || method == "DELETE";
}

// The parameter is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall below
// 0x20.
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// C0, DEL, and C1 (U+0080 to U+009F, in UTF-8 "\xC2\x80" to "\xC2\x9F").
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_control(byte)) return true;
    // Only the lead byte 0xC2 can start a C1 character. "\xC2\x85" is caught, while "\xC2\xA9"
    // passes because 0xA9 lies above 0x9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

constexpr std::chrono::milliseconds kDeadlineSlack{20};

// Splits libcurl's single time-out into two errors by elapsed time. With a deadline of 90000 ms, a
// time-out at 89985 ms counts as the deadline, since 89985 + 20 reaches it; one at 30000 ms is the
// idle limit and ends as "curl error N". `transport_kind` keeps the failure's kind in both cases,
// so callers need not parse the text.
DevOpsError transport_failure(const http::Failure& failure, Clock::duration elapsed,
                              std::chrono::milliseconds deadline) {
  switch (failure.kind) {
    case http::FailureKind::tls: return DevOpsError::of(DevOpsErrorKind::tls_failure);
    case http::FailureKind::too_large: return DevOpsError::transport(std::string(kResponseTooLargeText));
    case http::FailureKind::timed_out:
      // libcurl's timer may fire a few milliseconds before our own clock reaches the
      // deadline; the connect and idle limits are seconds away from it.
      if (elapsed + kDeadlineSlack >= deadline) {
        DevOpsError late = DevOpsError::transport(std::string(kDeadlineText));
        late.transport_kind = http::FailureKind::timed_out;
        return late;
      }
      break;
    case http::FailureKind::reset:
    case http::FailureKind::refused:
    case http::FailureKind::dns:
    case http::FailureKind::cancelled:
    case http::FailureKind::other: break;
  }
  // libcurl's own text names host and port; its code is what a log can match.
  DevOpsError error = DevOpsError::transport(failure.code != 0 ? "curl error " + std::to_string(failure.code)
                                                               : failure.message);
  error.transport_kind = failure.kind;
  return error;
}

// A missing or empty header is success without a token, meaning no further page is announced. A
// token of exactly 16384 bytes passes; a longer one fails and is not cut, as a shortened token
// would no longer be the server's.
std::expected<std::optional<std::string>, DevOpsError> continuation_token(const http::Response& response) {
  const auto value = response.header("x-ms-continuationtoken");
  if (!value || value->empty()) return std::nullopt;
  if (value->size() > kContinuationTokenLimit) {
    return std::unexpected(DevOpsError::transport(std::string(kUnreadableTokenText)));
  }
  if (!platform::is_valid_utf8(*value)) return std::unexpected(DevOpsError::transport(std::string(kInvalidTokenText)));
  return std::string(*value);
}

}  // namespace

std::expected<DevOpsClient, DevOpsError> new_devops_client(DevOpsOrigin origin, platform::SecretText credential,
                                                           TransportSettings settings) {
  if (credential.empty() || holds_control_character(credential.view())) {
    return std::unexpected(DevOpsError::of(DevOpsErrorKind::rejected_token));  // `credential` wipes itself
  }
  return DevOpsClient{std::move(origin), std::move(credential), std::move(settings)};
}

// Each buffer is reserved at its final size, 6 being the length of "Basic ", because growing would
// free a block still holding credential bytes that the wipes cannot reach. For the credential "ab"
// the pair is ":ab" and the result "Basic OmFi". The wipes come last, after `secret` has been
// built from `value`.
platform::SecretText basic_authorization(std::string_view credential) {
  std::string pair;
  pair.reserve(credential.size() + 1);
  pair += ':';
  pair += credential;
  std::string encoded = base64_encode(pair);
  std::string value;
  value.reserve(encoded.size() + 6);
  value += "Basic ";
  value += encoded;
  platform::SecretText secret(value);
  platform::wipe_allocation(pair);
  platform::wipe_allocation(encoded);
  platform::wipe_allocation(value);
  return secret;
}

bool request_inside_collection(const DevOpsClient& client, std::string_view url) {
  // A fragment begins at the first "#"; refusing it here also covers the empty one a
  // parser may drop.
  if (url.find('#') != std::string_view::npos) return false;
  Url request = parse_url(url);
  // Parsed by the same function as the request, so both sides of the comparisons below went
  // through the same rules.
  Url collection = parse_url(client.origin.collection_url);
  if (!request || !collection) return false;
  if (has_part(request.get(), CURLUPART_USER, CURLUE_NO_USER) ||
      has_part(request.get(), CURLUPART_PASSWORD, CURLUE_NO_PASSWORD) ||
      has_part(request.get(), CURLUPART_FRAGMENT, CURLUE_NO_FRAGMENT)) {
    return false;
  }
  const auto request_origin = origin_of(request.get());
  // An unreadable collection origin is an empty optional, which differs from the request's set one
  // and so refuses the URL.
  if (!request_origin || request_origin != origin_of(collection.get())) return false;
  const auto path = get_part(request.get(), CURLUPART_PATH);
  const auto collection_path = get_part(collection.get(), CURLUPART_PATH);
  if (!path || !collection_path || !path->starts_with(*collection_path)) return false;
  std::string_view rest = *path;
  // Walks the whole path, the collection's own segments included. For the last segment `slash` is
  // `npos`; the oversized length is cut to the end by `substr`, and the loop returns once that
  // segment has passed.
  for (std::size_t start = 0;;) {
    const std::size_t slash = rest.find('/', start);
    if (!acceptable_segment(rest.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::expected<DevOpsResponse, DevOpsError> devops_send_request(const DevOpsClient& client, std::string_view method,
                                                               std::string_view url,
                                                               std::optional<std::string_view> body) {
  if (!is_sent_method(method) || !request_inside_collection(client, url)) {
    return std::unexpected(DevOpsError::invalid_input(std::string(kOutsideCollectionText)));
  }
  if (body && body->size() > kBodyLimit) {
    return std::unexpected(DevOpsError::invalid_input(std::string(kRequestTooLargeText)));
  }

  const TransportSettings& settings = client.settings;
  // A fresh client per exchange: no connection, and so no authentication, outlives it.
  auto exchange = http::HttpClient::create(http::Limits{kConnectLimit, kIdleLimit, settings.deadline, kBodyLimit},
                                           settings.network);
  if (!exchange) return std::unexpected(DevOpsError::transport(std::move(exchange.error())));

  http::Request request;
  request.method = std::string(method);
  request.url = std::string(url);
  if (body) request.body = std::string(*body);
  platform::SecretText authorization = basic_authorization(client.credential.view());
  // Authorization must stay the last entry, because the value is filled in through `back()` below.
  request.headers = {{"User-Agent", "Veltrix"},
                     {"Accept", "application/json"},
                     {"Content-Type", "application/json; charset=utf-8"},
                     {"Authorization", {}}};
  // Filled in place, so that no temporary copy of the value is left unwiped.
  std::string& authorization_value = request.headers.back().value;
  authorization_value.reserve(authorization.view().size());
  authorization_value.assign(authorization.view());

  const auto started = Clock::now();
  auto answer = exchange->perform(request);
  const auto elapsed = Clock::now() - started;
  // Wiped before the result is examined, so that success and failure both pass this line.
  platform::wipe_allocation(authorization_value);
  if (!answer) return std::unexpected(transport_failure(answer.error(), elapsed, settings.deadline));

  auto token = continuation_token(*answer);
  if (!token) return std::unexpected(std::move(token.error()));
  return DevOpsResponse{static_cast<std::int32_t>(answer->status), std::move(answer->body), std::move(*token)};
}

}  // namespace veltrix::azure_devops
