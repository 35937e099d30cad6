/*
 * Sends one REST request with the client's token and sorts the outcome into a usable response or a
 * `GhError`. `send` checks the path, builds the URL and headers, performs the exchange, then hands
 * a transport failure to `classify_transport_error` and an answer to `check_response`. The header
 * copy of the token is held so that it is wiped once the exchange ends. Callers encode path pieces
 * with `encode_path` beforehand, since `send` refuses a bad path but does not repair it.
 */
#include "app/pr/client/github_client.hpp"

#include <charconv>

#include "app/pr/client/records.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::client {
namespace {

namespace http = veltrix::platform::http;

bool visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// An unsigned decimal with an optional leading "+"; none on anything else or overflow.
std::optional<std::uint64_t> parse_reset(std::string_view text) {
  // `from_chars` does not accept a leading plus, so it is dropped first; "+17" gives 17. The digit
  // check that follows makes "++17" and "-1" none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Lowers ASCII letters only, so the match does not depend on the locale.
bool mentions_secondary_rate_limit(std::string_view message) {
  std::string lowered(message);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find("secondary rate limit") != std::string::npos;
}

GhError network_failure(std::string local) { return GhError{GhError::Network{GhErrorText{std::move(local), {}}}}; }

// Wipes the header values when the exchange is over: one of them holds the token.
struct WipedHeaders {
  std::vector<http::Header> headers;
  ~WipedHeaders() {
    for (http::Header& header : headers) veltrix::platform::wipe_allocation(header.value);
  }
};

}  // namespace

// The result is joined directly to a path that starts with "/", so a given base should not end in
// one.
std::string rest_base(std::string_view api_base) {
  return api_base.empty() ? std::string(kDefaultRestBase) : std::string(api_base);
}

http::Limits github_limits() {
  return http::Limits{std::chrono::seconds(30), std::chrono::seconds(120), std::nullopt, std::nullopt};
}

// A client that cannot be set up is reported as a network failure of kind `other`. The token goes
// in behind a shared pointer, so passing that pointer on does not duplicate the secret text.
std::expected<GithubClient, GhError> GithubClient::create(std::string base, veltrix::platform::SecretText token,
                                                          std::optional<http::TestNetwork> network,
                                                          http::Limits limits) {
  auto made = http::HttpClient::create(limits, std::move(network));
  if (!made) return std::unexpected(network_failure(std::move(made.error())));
  return GithubClient(std::move(base), std::make_shared<veltrix::platform::SecretText>(std::move(token)),
                      std::make_shared<http::HttpClient>(std::move(*made)));
}

std::expected<GithubClient, GhError> GithubClient::create(std::string_view base, std::string_view token,
                                                          std::optional<http::TestNetwork> network,
                                                          http::Limits limits) {
  return create(std::string(base), veltrix::platform::SecretText(token), std::move(network), limits);
}

std::expected<std::vector<http::Header>, GhError> github_request_headers(const GithubClient& client,
                                                                         std::string_view accept) {
  // A control character, such as a line break, would end the header early, so the token is refused
  // before any header is built. Tab is let through, and so are bytes above 127.
  for (unsigned char c : client.token()) {
    if (c != '\t' && is_control(c)) {
      return std::unexpected(network_failure(std::string(kBadAuthHeaderText) + std::string(http::kInvalidHeaderText)));
    }
  }
  std::vector<http::Header> headers;
  headers.reserve(4);
  std::string authorization;
  // Seven is the length of "Bearer ". With the full size reserved, the appends do not outgrow the
  // buffer and free one that still holds part of the token.
  authorization.reserve(7 + client.token().size());
  authorization.append("Bearer ").append(client.token());
  headers.push_back({"Authorization", std::move(authorization)});
  headers.push_back({"User-Agent", "Veltrix"});
  headers.push_back({"Accept", std::string(accept)});
  headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
  return headers;
}

// Works byte by byte, so "a b#1" becomes "a%20b%231" and a UTF-8 "é" becomes "%C3%A9". A "%" is
// encoded too, so encoding twice changes the result. Slashes and dots stay as they are, which lets
// `is_sendable_path` still see a ".." segment.
std::string encode_path(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '/' || c == ':' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Walks the segments between slashes. "/repos/o/r" passes; "/repos//r", "/repos/../r" and
// "/repos/" fail, as does "/" alone. "?" and "#" are refused because they would end the path and
// turn the rest into a query or fragment.
bool is_sendable_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (unsigned char c : segment) {
      if (c == '?' || c == '#' || c == ' ' || is_control(c)) return false;
    }
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::expected<http::Response, GhError> GithubClient::send(const GithubRequest& request) const {
  if (!is_sendable_path(request.path)) {
    return std::unexpected(GhError{GhError::Validation{GhErrorText{std::string(kInvalidRequestPathText), {}}}});
  }
  std::string url = base_ + request.path;
  // Names and values are joined as given, so the caller encodes whatever needs it. Two pairs give
  // "?a=1&b=2".
  for (std::size_t i = 0; i < request.query.size(); ++i) {
    url.append(i == 0 ? "?" : "&").append(request.query[i].first).append("=").append(request.query[i].second);
  }
  auto headers = github_request_headers(*this, request.accept);
  if (!headers) return std::unexpected(std::move(headers.error()));
  // The request's own cancel flag wins; the client's is used when the request has none.
  http::Request sent{request.method, std::move(url), {}, {}, request.cancel ? request.cancel : cancel, {}};
  WipedHeaders held{std::move(*headers)};
  if (request.json_body) {
    held.headers.push_back({"Content-Type", "application/json"});
    sent.body = *request.json_body;
  }
  // The headers are lent to the request and taken back right after the exchange, before the result
  // is looked at, so `held` wipes them on failure as well as on success.
  sent.headers = std::move(held.headers);
  auto response = http_->perform(sent);
  held.headers = std::move(sent.headers);
  if (!response) return std::unexpected(classify_transport_error(response.error()));
  return check_response(std::move(*response));
}

// Passes a 2xx through whole and turns any other status into a failure. A redirect status that
// arrives here is a network failure of kind `other`.
std::expected<http::Response, GhError> check_response(http::Response response) {
  const long status = response.status;
  if (status >= 200 && status <= 299) return response;
  std::optional<std::uint64_t> reset;
  if (auto value = response.header("X-RateLimit-Reset")) reset = parse_reset(*value);
  const auto remaining = response.header("X-RateLimit-Remaining");
  const bool remaining_zero = remaining && *remaining == "0";
  const bool retry_after = response.header("Retry-After").has_value();
  const std::string text = veltrix::platform::decode_lossy(response.body);
  // A body that is not the expected error record, such as an HTML page from a proxy, becomes the
  // message as a whole.
  std::string message = error_message_from_body(text).value_or(text);
  // Tells a 403 for too many requests from a 403 for missing rights; one sign is enough. It has to
  // be worked out before `from_server` moves `message` away.
  const bool secondary = remaining_zero || retry_after || mentions_secondary_rate_limit(message);

  // Moves `message` out, so it can be called once per response; each case below returns straight
  // after.
  auto from_server = [&](std::string local = {}) { return GhErrorText{std::move(local), std::move(message)}; };
  switch (status) {
    case 401: return std::unexpected(GhError{GhError::Auth{from_server()}});
    case 403:
      // A 403 with "X-RateLimit-Remaining: 0" is a rate limit, and `reset` stays empty if its
      // header is absent or unreadable. Without a sign it is `AccessDenied`, which drops the
      // server's text.
      if (secondary) return std::unexpected(GhError{GhError::RateLimit{reset, from_server()}});
      return std::unexpected(GhError{GhError::AccessDenied{}});
    case 404: return std::unexpected(GhError{GhError::NotFound{}});
    case 422: return std::unexpected(GhError{GhError::Validation{from_server()}});
    case 429: return std::unexpected(GhError{GhError::RateLimit{reset, from_server()}});
    default:
      return std::unexpected(
          GhError{GhError::Network{from_server("HTTP " + std::to_string(status) + ": "),
                                   status >= 500 && status <= 599 ? NetworkKind::server : NetworkKind::other}});
  }
}

std::optional<std::string> error_message_from_body(std::string_view body) {
  auto decoded = veltrix::record::decode_text<GhErrorBody>(body);
  if (!decoded) return std::nullopt;
  return std::move(decoded->message);
}

// The transport's description becomes local text, so it can reach the interface; a TLS failure
// drops it for a fixed text. The cases are listed without a default, and a new failure kind has to
// be added here and in `network_kind_of`, as running past the switch is undefined.
GhError classify_transport_error(const http::Failure& failure) {
  switch (failure.kind) {
    case http::FailureKind::tls: return GhError{GhError::Tls{}};
    case http::FailureKind::reset:
    case http::FailureKind::refused:
    case http::FailureKind::dns:
    case http::FailureKind::cancelled:
    case http::FailureKind::timed_out:
    case http::FailureKind::too_large:
    case http::FailureKind::other:
      return GhError{GhError::Network{GhErrorText{failure.message, {}}, network_kind_of(failure.kind)}};
  }
  std::unreachable();
}

// Splits the header at commas and skips empty pieces: "repo, , gist" gives "repo" and "gist". A
// missing header and one with bytes outside visible ASCII, space and tab both give an empty list,
// so empty does not prove that the token has no scopes.
std::vector<std::string> oauth_scopes(const http::Response& response) {
  std::vector<std::string> scopes;
  const auto value = response.header("X-OAuth-Scopes");
  if (!value || !visible_ascii_or_tab(*value)) return scopes;
  std::string_view rest = *value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = veltrix::platform::trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) scopes.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return scopes;
}

}  // namespace veltrix_lib::pr::client
