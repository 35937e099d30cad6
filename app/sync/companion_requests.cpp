#include "app/sync/companion_requests.hpp"

#include "core/json/reader.hpp"

namespace veltrix_lib::sync {
namespace {

template <class T>
std::expected<T, std::string> decode_request_file(std::string_view text) {
  veltrix::json::ParseOptions strict;
  strict.duplicate_keys = veltrix::json::DuplicateKeys::refuse;
  strict.byte_order_mark = veltrix::json::ByteOrderMark::refuse;
  auto value = veltrix::json::parse(text, strict);
  if (!value) return std::unexpected(value.error().text());
  return veltrix::record::decode<T>(*value);
}

}  // namespace

std::expected<TargetRequest, std::string> decode_target_request(std::string_view text) {
  return decode_request_file<TargetRequest>(text);
}

std::expected<ReleaseRequest, std::string> decode_release_request(std::string_view text) {
  return decode_request_file<ReleaseRequest>(text);
}

bool is_supported_request_version(std::uint32_t version) { return version == kCompanionRequestVersion; }

bool is_usable_request_id(std::string_view id) {
  // A NUL would cut the file name short at the system call.
  constexpr std::string_view refused("/\\:\0", 4);
  return id.find_first_of(refused) == std::string_view::npos && id != "." && id != "..";
}

std::optional<std::string> request_answer_file_name(std::string_view id) {
  if (!is_usable_request_id(id)) return std::nullopt;
  return std::string(id) + ".done.json";
}

bool is_actionable(const TargetRequest& request) {
  return is_supported_request_version(request.version) && is_usable_request_id(request.id);
}

bool is_actionable(const ReleaseRequest& request) {
  return is_supported_request_version(request.version) && is_usable_request_id(request.id);
}

}  // namespace veltrix_lib::sync
