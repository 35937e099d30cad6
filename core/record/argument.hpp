#pragma once
// Reading one argument of a command call. The arguments arrive as one JSON object
// keyed by camelCase names, or, for a request that carried raw data, as bytes. Every
// failure comes back as the command's error text,
// "invalid args `{key}` for command `{command}`: {reason}".
#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json/value.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

// The raw body of a request that carried no JSON arguments.
struct BytesPayload {
  std::string bytes;
};

using CommandArgs = std::variant<json::Value, BytesPayload>;

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The argument's value. An absent key (or arguments that are not an object) gives
// "command {command} missing required key {key}"; a bytes payload gives "command
// {command} expected a value for key {key} but the IPC call used a bytes payload".
// A present null is a value: its decoder decides.
std::expected<const json::Value*, std::string> argument_value(std::string_view command, std::string_view key,
                                                              const CommandArgs& args);

// Takes the argument `key` and decodes it with `decoder` (a callable from a JSON value
// to a Decoded<T>); every failure is wrapped in the invalid-args text.
template <class Decoder>
auto decode_argument(std::string_view command, std::string_view key, const CommandArgs& args,
                     Decoder&& decoder) -> std::invoke_result_t<Decoder, const json::Value&> {
  auto value = argument_value(command, key, args);
  if (!value) return std::unexpected(invalid_args(key, command, value.error()));
  auto decoded = std::forward<Decoder>(decoder)(**value);
  if (!decoded) return std::unexpected(invalid_args(key, command, decoded.error()));
  return decoded;
}

// The same with T's own decoder.
template <class T>
Decoded<T> decode_argument(std::string_view command, std::string_view key, const CommandArgs& args) {
  return decode_argument(command, key, args, [](const json::Value& v) { return decode<T>(v); });
}

}  // namespace veltrix::record
