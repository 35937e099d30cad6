/*
 * Turns request text into typed records and decides which may be acted on. The decode functions
 * add no check of version or id themselves, so is_actionable has to pass on a decoded request
 * before it is used.
 */
#include "app/sync/companion_requests.hpp"

#include "core/record/list_text.hpp"

namespace veltrix_lib::sync {

std::expected<TargetRequest, std::string> decode_target_request(std::string_view text) {
  return veltrix::record::decode_text<TargetRequest>(text);
}

std::expected<ReleaseRequest, std::string> decode_release_request(std::string_view text) {
  return veltrix::record::decode_text<ReleaseRequest>(text);
}

bool is_supported_request_version(std::uint32_t version) { return version == kCompanionRequestVersion; }

// The set is given its length, 4, because a string_view made from the bare literal would stop
// before the NUL. "a/b" is refused, while "a.b" passes.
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
