/*
 * Parses a request's body into command arguments and turns an exception in flight into a failed
 * answer.
 */
#include "app/commands/protocol.hpp"

#include "core/json/reader.hpp"

namespace veltrix_lib::ipc {

veltrix::record::CommandArgs parse_arguments(std::string_view body) {
  if (body.empty()) return veltrix::json::Value(veltrix::json::Object{});
  auto value = veltrix::json::parse(body);
  // Nothing fails here, so a command that takes no interface arguments still runs.
  if (!value) return veltrix::record::BytesPayload{std::string(body)};
  return std::move(*value);
}

namespace protocol {

Answer panicked(std::string_view command) {
  return Answer{false, error_value_from_text(lib::panicked_text(command, lib::current_exception_text()))};
}

}  // namespace protocol
}  // namespace veltrix_lib::ipc
