#include "app/commands/protocol.hpp"

#include <algorithm>
#include <array>

#include "core/json/reader.hpp"

namespace veltrix_lib::ipc {

veltrix::record::CommandArgs parse_arguments(std::string_view body) {
  if (body.empty()) return veltrix::json::Value(veltrix::json::Object{});
  auto value = veltrix::json::parse(body);
  if (!value) return veltrix::record::BytesPayload{std::string(body)};
  return std::move(*value);
}

namespace protocol {

Answer panicked(std::string_view command) {
  return Answer{false, error_value_from_text(lib::panicked_text(command, lib::current_exception_text()))};
}

std::optional<std::string> refuse_cut_path(std::string_view name, std::string_view value) {
  static constexpr std::array<std::string_view, 11> kPathArguments{
      "path", "new_path", "data_folder_path", "repo_root", "rel", "relative_path", "from", "to", "inbox", "url",
      "expected_url"};
  if (value.find('\0') == std::string_view::npos || std::ranges::find(kPathArguments, name) == kPathArguments.end()) {
    return std::nullopt;
  }
  return std::string("a path holds a NUL byte");
}

}  // namespace protocol
}  // namespace veltrix_lib::ipc
