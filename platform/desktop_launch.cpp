#include "platform/desktop_launch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/child_process.hpp"

namespace veltrix::platform {

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_program_on_path(name, path);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view path_list) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest(path_list);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

namespace {

ChildCommand command_of(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  return ChildCommand{program, arguments, Environment::inherited(), {}};
}

}  // namespace

DesktopLauncher system_desktop_launcher() {
  DesktopLauncher launcher;
  launcher.find_program = [](std::string_view name) { return find_program_on_path(name); };
  launcher.start_detached = [](const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) -> std::expected<void, std::string> {
    auto started = start_detached(command_of(program, arguments));
    if (!started) return std::unexpected(started.error().message);
    return {};
  };
  launcher.run = [](const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) -> std::expected<bool, std::string> {
    RunOptions options;
    options.time_limit = limit;
    options.kill_grace = std::chrono::milliseconds(200);
    auto ran = run_child(command_of(program, arguments), std::move(options));
    if (!ran) return std::unexpected(ran.error().message);
    return ran->status.success();
  };
  return launcher;
}

}  // namespace veltrix::platform
