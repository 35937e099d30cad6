#pragma once
// The GitHub REST client: one value per operation, holding the REST base, the token and
// one HTTP connection, and the request frame every GitHub operation goes through: the
// path checked, the fixed headers, the body as compact JSON, one response check and one
// classification of transport failures. No request is retried. The token is sent only
// in the `Authorization` header and is in no error text. Requests block: run them on
// the blocking pool, one at a time per client.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/identity.hpp"
#include "app/pr/client/error.hpp"
#include "core/record/list_text.hpp"
#include "platform/http.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::pr::client {

inline constexpr std::string_view kDefaultRestBase = "https://api.github.com";
// The web host of links to repositories, branches and pull requests.
inline constexpr std::string_view kGithubWebHost = "https://github.com";
inline constexpr std::string_view kInvalidRequestPathText = "invalid request path";
inline constexpr std::string_view kBadAuthHeaderText = "bad auth header: ";
inline constexpr std::string_view kGithubAccept = "application/vnd.github+json";

// The REST base of the runtime's `api_base`: the text itself, or `kDefaultRestBase`
// when it is empty.
std::string rest_base(std::string_view api_base);

// Connect 30 s, idle 120 s, no deadline, no body cap.
veltrix::platform::http::Limits github_limits();

// One request of the frame. `path` begins with "/"; its segments and the query values
// are inserted as the caller gives them (encoded by the caller where its operation
// says so).
struct GithubRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query{};
  std::optional<std::string> json_body{};  // compact JSON, sent as "application/json"
  std::string_view accept = kGithubAccept;
  std::shared_ptr<const std::atomic<bool>> cancel{};
};

class GithubClient {
 public:
  // The client for `base` with `token` and no Git identity. Fails with a network
  // failure carrying the HTTP layer's text when no HTTP client can be made. `network`
  // is the test network, none outside tests.
  static std::expected<GithubClient, GhError> create(
      std::string base, veltrix::platform::SecretText token,
      std::optional<veltrix::platform::http::TestNetwork> network = {},
      veltrix::platform::http::Limits limits = github_limits());
  static std::expected<GithubClient, GhError> create(
      std::string_view base, std::string_view token,
      std::optional<veltrix::platform::http::TestNetwork> network = {},
      veltrix::platform::http::Limits limits = github_limits());

  const std::string& base() const { return base_; }
  std::string_view token() const { return token_->view(); }

  // Sends one request and checks its response (`check_response`). Blocking. Copies of
  // a client share its connection; use them from one thread at a time.
  std::expected<veltrix::platform::http::Response, GhError> send(const GithubRequest& request) const;

  // The clone's author and committer, set once after resolution; absent when unread.
  std::optional<git::GitIdentity> git_identity;

  // Once raised, every request sent through this client or a copy made later is
  // dropped, a running one at its next poll; a request's own flag takes its place.
  std::shared_ptr<const std::atomic<bool>> cancel;

 private:
  GithubClient(std::string base, std::shared_ptr<veltrix::platform::SecretText> token,
               std::shared_ptr<veltrix::platform::http::HttpClient> http)
      : base_(std::move(base)), token_(std::move(token)), http_(std::move(http)) {}

  std::string base_;
  std::shared_ptr<veltrix::platform::SecretText> token_;
  std::shared_ptr<veltrix::platform::http::HttpClient> http_;
};

// The four headers of every request, in this order: `Authorization` "Bearer <token>",
// `User-Agent` "Veltrix", `Accept` `accept`, `X-GitHub-Api-Version` "2022-11-28". A
// token byte 0-8, 10-31 or 127 fails with the network failure "bad auth header:
// invalid header value"; the token is in no text.
std::expected<std::vector<veltrix::platform::http::Header>, GhError> github_request_headers(
    const GithubClient& client, std::string_view accept = kGithubAccept);

// `text` byte by byte: ASCII letters, digits and "-./:_" as they are, every other byte
// "%XX" in upper-case hex.
std::string encode_path(std::string_view text);

// Whether `path` may be sent: it begins with "/", and no segment is empty, ".", ".."
// or holds "?", "#", a space or a control byte. The frame refuses any other with the
// validation failure `kInvalidRequestPathText` before anything is sent.
bool is_sendable_path(std::string_view path);

// The response when its status is 2xx, else its failure: 401 auth, 403 rate limit
// (when `X-RateLimit-Remaining` is exactly "0", a `Retry-After` is present or the
// message speaks of a "secondary rate limit") or access denied, 404 not found, 422
// validation, 429 rate limit, any other status the network failure "HTTP <n>: <msg>".
// The message is the body's `message`, else the whole body (lossy UTF-8).
std::expected<veltrix::platform::http::Response, GhError> check_response(veltrix::platform::http::Response response);

// The `message` of a failed response's body read as `GhErrorBody`; none when the text
// is not such a JSON object or has no message.
std::optional<std::string> error_message_from_body(std::string_view body);

// The TLS failure for a failed handshake or certificate, else a network failure with
// the layer's text. A TLS error after the handshake is a network failure.
GhError classify_transport_error(const veltrix::platform::http::Failure& failure);

// The `X-OAuth-Scopes` of `response`, split at "," and trimmed, empty pieces dropped;
// none when absent or holding anything but tab and visible ASCII.
std::vector<std::string> oauth_scopes(const veltrix::platform::http::Response& response);

// The response body read as T (`decode_text`, or `decode_list_text` for a list);
// any decoding failure is `InvalidResponse`, its own text dropped.
template <class T>
std::expected<T, GhError> read_record(const veltrix::platform::http::Response& response) {
  auto decoded = veltrix::record::decode_text<T>(response.body);
  if (!decoded) return std::unexpected(GhError{GhError::InvalidResponse{}});
  return std::move(*decoded);
}

template <class T>
std::expected<std::vector<T>, GhError> read_record_list(const veltrix::platform::http::Response& response) {
  auto decoded = veltrix::record::decode_list_text<T>(response.body);
  if (!decoded) return std::unexpected(GhError{GhError::InvalidResponse{}});
  return std::move(*decoded);
}

}  // namespace veltrix_lib::pr::client
