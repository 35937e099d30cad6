#pragma once
// The credential git's helpers hold for an origin, read with `git credential fill`
// without any prompt. Blocking (at most 15 seconds).
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/git/runner.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::git {

struct FilledCredential {
  std::optional<veltrix::platform::SecretText> credential;  // a non-empty password
  // No credential because the user name held "@" or "\": an account (such as a
  // domain login) whose password is never sent to a server.
  bool refused = false;
};

// Runs `git credential fill` in `root` with the credential manager's environment and
// "url=<origin_url>" on its input, and answers the password it prints. None when git
// cannot run, times out, fails or prints no usable password, and at once, without git,
// for a URL holding CR, LF or NUL (which would add attributes to the request). Every
// buffer that held git's output is wiped.
FilledCredential credential_fill(const GitRunner& git, std::string_view origin_url,
                                 const std::filesystem::path& root);

}  // namespace veltrix_lib::git
