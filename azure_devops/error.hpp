#pragma once
// The error of every operation of the Azure DevOps library, with the text it displays.
#include <cstdint>
#include <string>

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

  static DevOpsError invalid_input(std::string text) {
    return {DevOpsErrorKind::invalid_input, std::move(text), 0};
  }

  // The text shown to the user for this error.
  std::string display() const;
};

}  // namespace veltrix::azure_devops
