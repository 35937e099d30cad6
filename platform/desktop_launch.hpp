#pragma once
// How the program asks the desktop to show something (a web page, a file in the file
// manager): by programs found on PATH and started with an argument vector, never
// through a shell. The launcher is a set of functions so that tests can record the
// argument vectors instead of starting anything.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::platform {

struct DesktopLauncher {
  // The absolute path of the program `name` in a folder of PATH, or none.
  std::function<std::optional<std::filesystem::path>(std::string_view name)> find_program;
  // Starts `program` with `arguments` and leaves it running on its own; fails with the
  // system's text when it cannot be started.
  std::function<std::expected<void, std::string>(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments)>
      start_detached;
  // Runs `program` with `arguments` to its end, at most `limit`; true when it exited
  // with status 0. Fails with a text when it cannot be started or overran the limit.
  std::function<std::expected<bool, std::string>(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds limit)>
      run;
};

// The real launcher: PATH search and the child-process helper, with this process's
// environment.
DesktopLauncher system_desktop_launcher();

}  // namespace veltrix::platform
