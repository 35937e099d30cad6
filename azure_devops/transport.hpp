#pragma once
// One HTTPS exchange with the Azure DevOps Server of an origin, on `platform/http`: a
// fresh connection per call, only inside the origin's collection, the credential as
// HTTP Basic authorization, no redirect followed, no cookies, no automatic logon, and
// bounded by size limits and a deadline. Statuses are returned, never judged. Blocking;
// any number of calls may run at once on different threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "azure_devops/error.hpp"
#include "azure_devops/origin.hpp"
#include "platform/http.hpp"
#include "platform/wipe.hpp"

namespace veltrix::azure_devops {

// Request and response bodies: exactly this many bytes pass.
inline constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kContinuationTokenLimit = 16'384;

inline constexpr std::string_view kOutsideCollectionText = "Request outside the configured Azure DevOps collection";
inline constexpr std::string_view kRequestTooLargeText = "Request exceeds 16 MiB";
inline constexpr std::string_view kResponseTooLargeText = "Response exceeds 16 MiB";
inline constexpr std::string_view kDeadlineText = "Response exceeded the request deadline";
inline constexpr std::string_view kUnreadableTokenText = "Cannot read pagination header";
inline constexpr std::string_view kInvalidTokenText = "Invalid pagination header";

struct TransportSettings {
  // Over the whole exchange, from the start of the send.
  std::chrono::milliseconds deadline{90'000};
  // The test network (resolve entries and the one CA); none outside tests. With it no
  // proxy sees a request.
  std::optional<platform::http::TestNetwork> network;
};

// Shared read-only by every request of a connection. The credential is wiped when the
// client goes.
struct DevOpsClient {
  DevOpsOrigin origin;
  platform::SecretText credential;  // never empty, no control character
  TransportSettings settings;
};

struct DevOpsResponse {
  std::int32_t status = 0;
  std::string body;                               // at most `kBodyLimit` bytes
  std::optional<std::string> continuation_token;  // x-ms-continuationtoken, none when empty
};

// Takes the credential over. An empty one, or one holding a C0 or C1 control character
// or DEL, is the rejected-token error (and wiped).
std::expected<DevOpsClient, DevOpsError> new_devops_client(DevOpsOrigin origin, platform::SecretText credential,
                                                           TransportSettings settings = {});

// "Basic " and the base64 of ":" and the credential; no other copy is left behind.
platform::SecretText basic_authorization(std::string_view credential);

// Whether `url` stays in the client's collection: the same scheme, host and port; no
// user information or fragment; a path that begins with the collection's path and
// whose segments, percent-decoded, are UTF-8, neither "." nor "..", and hold no NUL,
// LF, CR, "%", "/" or "\". The query is not examined.
bool request_inside_collection(const DevOpsClient& client, std::string_view url);

// Sends `method` ("GET", "POST", "PATCH" or "DELETE", exactly) to `url` with `body` (an
// empty one is no body) and reads the whole answer. Refused unsent: a URL outside the
// collection or another method (`kOutsideCollectionText`), a body over the limit
// (`kRequestTooLargeText`). Then: the TLS-failure kind for a failed handshake or
// certificate; transport errors for the deadline (`kDeadlineText`), a response body
// over the limit, an unreadable paging header, and "curl error N" for any other
// failure of libcurl. No text carries the credential.
std::expected<DevOpsResponse, DevOpsError> devops_send_request(const DevOpsClient& client, std::string_view method,
                                                               std::string_view url,
                                                               std::optional<std::string_view> body = {});

}  // namespace veltrix::azure_devops
