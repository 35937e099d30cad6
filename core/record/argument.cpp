/*
 * Looks up one command argument by key and words the failures; the decode_argument templates call
 * both functions and wrap each lookup error in the invalid-args text.
 */
#include "core/record/argument.hpp"

namespace veltrix::record {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<const json::Value*, std::string> argument_value(std::string_view command, std::string_view key,
                                                              const CommandArgs& args) {
  // Bytes must be ruled out first, since std::get would throw on them.
  if (std::holds_alternative<BytesPayload>(args)) {
    return std::unexpected("command " + std::string(command) + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  const json::Value& object = std::get<json::Value>(args);
  const json::Value* value = object.is_object() ? object.as_object().find(key) : nullptr;
  if (!value) return std::unexpected("command " + std::string(command) + " missing required key " + std::string(key));
  // The pointer refers into args, so it must not outlive them.
  return value;
}

}  // namespace veltrix::record
