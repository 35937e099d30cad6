#pragma once
// The error of every operation of the Azure DevOps library, with the text it displays.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/http.hpp"

namespace veltrix::azure_devops {

enum class DevOpsErrorKind {
  invalid_input,   // carries `message`
  rejected_token,
  forbidden,
  not_found,
  conflict,
  cancelled,
  http_status,     // carries `status`
  tls_failure,
  transport,       // carries `message`
};

struct DevOpsError {
  DevOpsErrorKind kind;
  std::string message;   // for `invalid_input` and `transport`
  std::uint16_t status = 0;  // for `http_status`
  platform::http::FailureKind transport_kind = platform::http::FailureKind::other;  // for `transport`

  static DevOpsError invalid_input(std::string text) {
    return {DevOpsErrorKind::invalid_input, std::move(text), 0};
  }
  static DevOpsError transport(std::string text) { return {DevOpsErrorKind::transport, std::move(text), 0}; }
  // A kind that carries nothing.
  static DevOpsError of(DevOpsErrorKind kind) { return {kind, {}, 0}; }
  static DevOpsError http(std::uint16_t status) { return {DevOpsErrorKind::http_status, {}, status}; }

  // The text shown to the user for this error.
  std::string display() const;
};

}  // namespace veltrix::azure_devops
