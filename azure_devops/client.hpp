#pragma once
// The JSON request layer of the Azure DevOps client: the connection of one data clone,
// the per-task handle with its cancellation flag, and the one way every REST request is
// sent and its answer read (the `api-version` pair, compact bodies, the status table,
// the JSON answer).
#include <atomic>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "azure_devops/error.hpp"
#include "azure_devops/origin.hpp"
#include "azure_devops/transport.hpp"
#include "core/json/value.hpp"

namespace veltrix::azure_devops {

inline constexpr std::string_view kUnexpectedShapeText = "Unexpected Azure DevOps response shape";
inline constexpr std::string_view kInvalidJsonText = "Server returned invalid JSON";

// The clone's Git author and committer; only pushes need them.
struct DevOpsGitIdentity {
  std::string author_name;
  std::string author_email;
  std::string committer_name;
  std::string committer_email;
  friend bool operator==(const DevOpsGitIdentity&, const DevOpsGitIdentity&) = default;
};

// The settings of one data clone's server, shared read-only by every task that talks
// to it. Nothing here is cached from an answer.
struct DevOpsConnection {
  DevOpsOrigin origin;
  DevOpsClient client;
  std::optional<DevOpsGitIdentity> git_identity;  // none when it could not be read
};

// Raised by the task's caller when it stops waiting; the library only reads it.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The client handle of one task.
struct DevOpsHandle {
  DevOpsOrigin origin;
  std::optional<DevOpsGitIdentity> git_identity;
  const DevOpsClient* client = nullptr;  // the connection's; the connection outlives the handle
  CancelFlag cancel;
};

DevOpsHandle new_devops_handle(const DevOpsConnection& connection, CancelFlag cancel);

struct JsonAnswer {
  json::Value value;  // null for a 2xx without body
  std::optional<std::string> continuation_token;
};

// `url` with the pairs appended to its query, each written form-urlencoded: letters,
// digits and "*-._" as they are, a space as "+", every other byte as "%XX".
std::string with_query(std::string url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// The `api-version` of a request, by the end of its path: "7.0-preview" for
// "/connectionData", "7.1-preview.1" for "/labels", "7.0" for anything else.
std::string_view api_version_for(std::string_view url);

// The error of a status outside 200 to 299: 401 rejected token, 403 forbidden, 404 not
// found, 409 conflict, any other the HTTP-status kind with the code.
DevOpsError status_error(std::int32_t status);

// One REST request: `api-version` appended last, the body as compact JSON (members in
// byte order of the keys). A raised flag before the send sends nothing; one raised
// while the request ran drops its answer, whatever it was: both are `cancelled`. A
// status outside 2xx fails by `status_error`, its body unread; a 2xx body that is not
// JSON fails with `kInvalidJsonText`. A key repeated in the answer keeps its later value.
std::expected<JsonAnswer, DevOpsError> devops_request_json(const DevOpsHandle& handle, std::string_view method,
                                                           std::string url,
                                                           const std::optional<json::Value>& body = {});

// `devops_request_json` with GET, no body and no cancellation.
std::expected<JsonAnswer, DevOpsError> devops_get_json(const DevOpsConnection& connection, std::string url);

// A request body object. Its members are written in byte order of their keys,
// whatever the order given here.
json::Value json_object(std::initializer_list<std::pair<std::string_view, json::Value>> members);

// Member `key` of `value`; none when `value` is no object or lacks it.
const json::Value* member_of(const json::Value& value, std::string_view key);

// "refs/heads/" followed by `branch`.
std::string branch_ref_name(std::string_view branch);

// The transport error `kUnexpectedShapeText`.
DevOpsError unexpected_shape();

// The array in member `value` of a list answer, else `unexpected_shape`.
std::expected<const json::Array*, DevOpsError> value_array(const json::Value& value);

}  // namespace veltrix::azure_devops
