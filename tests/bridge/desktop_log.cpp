/*
 * Builds a launcher and a clipboard from callbacks that log each request under one target and
 * report success without starting a program or placing anything.
 */
#include "desktop_log.hpp"

#include <string>
#include <vector>

#include "platform/log.hpp"

namespace veltrix_bridge {
namespace {

constexpr std::string_view kTarget = "veltrix_bridge::desktop";

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  // Each word brings its own leading space, so the messages put no space before this text: "a" and
  // "b" give " a b", and an empty list adds nothing.
  for (const std::string& word : words) out += " " + word;
  return out;
}

}  // namespace

veltrix::platform::DesktopLauncher logging_launcher() {
  veltrix::platform::DesktopLauncher launcher;
  // The disk is not consulted: a relative name such as "foo" gives /usr/bin/foo whether or not it
  // exists.
  launcher.find_program = [](std::string_view name) -> std::optional<std::filesystem::path> {
    return std::filesystem::path("/usr/bin") / name;
  };
  launcher.start_detached = [](const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) -> std::expected<void, std::string> {
    veltrix::platform::log_info(kTarget, "would start {}{}", program.string(), joined(arguments));
    return {};
  };
  // The time limit goes unused, since no process is started that could exceed it.
  launcher.run = [](const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds) -> std::expected<bool, std::string> {
    veltrix::platform::log_info(kTarget, "would run {}{}", program.string(), joined(arguments));
    return true;
  };
  return launcher;
}

veltrix::platform::Clipboard logging_clipboard() {
  return veltrix::platform::Clipboard{
      [](const std::vector<std::string>& uris) -> std::expected<void, veltrix::platform::ClipboardFailure> {
        veltrix::platform::log_info(kTarget, "would place on the clipboard:{}", joined(uris));
        return {};
      }};
}

}  // namespace veltrix_bridge
