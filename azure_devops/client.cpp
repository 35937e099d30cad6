/*
 * Sends requests to Azure DevOps and turns each answer into a JSON value or one typed error. Both
 * entry points, one for a handle with a cancel flag and one for a bare connection, meet in a
 * shared exchange that adds the API version, sends, checks the status and parses. Small helpers
 * around it build URLs and bodies and pick members out of answers.
 */
#include "azure_devops/client.hpp"

#include "core/form_urlencoded.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrix::azure_devops {
namespace {

std::string_view path_of(std::string_view url) {
  const std::size_t query = url.find('?');
  // Without a '?' the position is npos and substr returns the whole URL.
  return url.substr(0, query);
}

std::unexpected<DevOpsError> cancelled() { return std::unexpected(DevOpsError::of(DevOpsErrorKind::cancelled)); }

bool raised(const CancelFlag& flag) { return flag && flag->load(); }

// Steps shared by both entry points once the body is text.
std::expected<JsonAnswer, DevOpsError> exchange(const DevOpsClient& client, const CancelFlag& cancel,
                                                std::string_view method, std::string url,
                                                std::optional<std::string> body) {
  // Chosen before url is moved away. It views a string literal, so it stays valid after the move.
  const std::string_view version = api_version_for(url);
  url = with_query(std::move(url), {{"api-version", version}});
  if (raised(cancel)) return cancelled();
  auto response = devops_send_request(client, method, url, body);
  // The server may have acted; the caller no longer waits for what it answered.
  if (raised(cancel)) return cancelled();
  // Tested after the flag, so a cancel also hides a failed send.
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status < 200 || response->status > 299) return std::unexpected(status_error(response->status));
  // An empty 2xx body would not parse, so it yields a default json::Value instead of an error.
  if (response->body.empty()) return JsonAnswer{json::Value(), std::move(response->continuation_token)};
  auto parsed = json::parse(response->body, json::ParseOptions{json::DuplicateKeys::last_wins});
  if (!parsed) return std::unexpected(DevOpsError::transport(std::string(kInvalidJsonText)));
  return JsonAnswer{std::move(*parsed), std::move(response->continuation_token)};
}

}  // namespace

DevOpsHandle new_devops_handle(const DevOpsConnection& connection, CancelFlag cancel) {
  // The handle stores a pointer to the connection's client, so the connection must outlive the
  // handle.
  return DevOpsHandle{connection.origin, connection.git_identity, &connection.client, std::move(cancel)};
}

std::string with_query(std::string url, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // Lets calls be chained: adding a=1 and b=2 turns "x" into "x?a=1&b=2" and "x?c=3" into
  // "x?c=3&a=1&b=2".
  bool has_query = url.find('?') != std::string::npos;
  for (const auto& [key, value] : pairs) {
    url += has_query ? '&' : '?';
    has_query = true;
    veltrix::append_form_urlencoded(url, key);
    url += '=';
    veltrix::append_form_urlencoded(url, value);
  }
  return url;
}

std::string_view api_version_for(std::string_view url) {
  // The query is cut off first, so a URL such as "x/items?path=/labels" still gets 7.0.
  const std::string_view path = path_of(url);
  if (path.ends_with("/connectionData")) return "7.0-preview";
  if (path.ends_with("/labels")) return "7.1-preview.1";
  return "7.0";
}

DevOpsError status_error(std::int32_t status) {
  switch (status) {
    case 401: return DevOpsError::of(DevOpsErrorKind::rejected_token);
    case 403: return DevOpsError::of(DevOpsErrorKind::forbidden);
    case 404: return DevOpsError::of(DevOpsErrorKind::not_found);
    case 409: return DevOpsError::of(DevOpsErrorKind::conflict);
    default: return DevOpsError::http(static_cast<std::uint16_t>(status));
  }
}

std::expected<JsonAnswer, DevOpsError> devops_request_json(const DevOpsHandle& handle, std::string_view method,
                                                           std::string url, const std::optional<json::Value>& body) {
  std::optional<std::string> text;
  // No body and a JSON null differ: only a body that is present gets written and sent.
  if (body) text = json::write_compact(*body);
  return exchange(*handle.client, handle.cancel, method, std::move(url), std::move(text));
}

std::expected<JsonAnswer, DevOpsError> devops_get_json(const DevOpsConnection& connection, std::string url) {
  // The null flag makes this call impossible to cancel.
  return exchange(connection.client, nullptr, "GET", std::move(url), std::nullopt);
}

json::Value json_object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object made;
  // A key given twice keeps its last value.
  for (const auto& [key, value] : members) made.insert_or_assign(std::string(key), value);
  return json::Value(std::move(made));
}

const json::Value* member_of(const json::Value& value, std::string_view key) {
  // The pointer leads into value, so value must outlive it. Something that is not an object gives
  // null, which callers treat like a missing member.
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

std::string branch_ref_name(std::string_view branch) { return "refs/heads/" + std::string(branch); }

DevOpsError unexpected_shape() { return DevOpsError::transport(std::string(kUnexpectedShapeText)); }

std::expected<const json::Array*, DevOpsError> value_array(const json::Value& value) {
  const json::Value* items = value.is_object() ? value.as_object().find("value") : nullptr;
  if (items == nullptr || !items->is_array()) return std::unexpected(unexpected_shape());
  // Points into the caller's value, so do not pass a temporary.
  return &items->as_array();
}

}  // namespace veltrix::azure_devops
