/*
 * Fills a DesktopLauncher with functions that search PATH and start real child processes. Both
 * ways of starting build their command through command_of and reduce a child-process error to its
 * message text.
 */
#include "platform/desktop_launch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/child_process.hpp"
#include "platform/program_path.hpp"

namespace veltrix::platform {

namespace {

// Program and arguments stay separate, so spaces or quotes in an argument need no escaping.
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
    // Separate from `limit`: the grace belongs to ending a child that overran.
    options.kill_grace = std::chrono::milliseconds(200);
    auto ran = run_child(command_of(program, arguments), std::move(options));
    if (!ran) return std::unexpected(ran.error().message);
    // A non-zero exit is a result of false, not an error; callers must check both.
    return ran->status.success();
  };
  return launcher;
}

}  // namespace veltrix::platform
