#pragma once
// The failure of one system call: what was attempted and the errno it gave, so callers
// can branch on the code and log the text.
#include <string>
#include <string_view>

namespace veltrix::platform {

struct SystemError {
  int code = 0;           // the errno value
  std::string operation;  // the call and its operand, such as "open /home/u/.config/x"

  // "<operation>: <the system's text for code>".
  std::string message() const;
};

// The error of the call that just failed, read from errno before anything else can
// change it; the operation reads "<call> <operand>".
SystemError last_system_error(std::string_view call, std::string_view operand = {});

}  // namespace veltrix::platform
