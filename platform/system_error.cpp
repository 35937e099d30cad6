/*
 * Captures errno together with a description of the failed call, and renders the pair as text.
 */
#include "platform/system_error.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

namespace veltrix::platform {

std::string SystemError::message() const {
  return operation + ": " + std::system_category().message(code);
}

SystemError last_system_error(std::string_view call, std::string_view operand) {
  // Must stay first: the string work below may allocate and change errno.
  const int code = errno;
  std::string operation(call);
  if (!operand.empty()) {
    operation += ' ';
    operation += operand;
  }
  return {.code = code, .operation = std::move(operation)};
}

}  // namespace veltrix::platform
