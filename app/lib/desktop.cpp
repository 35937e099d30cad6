/*
 * Turns a web address or a path into one URI argument and hands it to a desktop program found by
 * the launcher. Web addresses are checked first, then go to the first program of a preference list
 * that is found. Paths go through file_uri, whose escaping the D-Bus call relies on. Revealing a
 * file falls back to opening its parent folder, so an error from reveal_in_file_manager comes from
 * that second attempt.
 */
#include "app/lib/desktop.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <vector>

namespace veltrix_lib::lib {
namespace {

// The desktop's opener first: it follows the user's default-browser choice.
constexpr std::array<std::string_view, 6> kBrowsers = {"xdg-open",       "google-chrome", "chromium",
                                                       "microsoft-edge", "firefox",       "firefox-esr"};

// Longer than the 4000 ms reply timeout given to dbus-send, so dbus-send can give up by itself
// before this limit is reached.
constexpr std::chrono::milliseconds kRevealLimit{5000};

}  // namespace

std::expected<void, std::string> open_url_in_browser(const veltrix::platform::DesktopLauncher& launcher,
                                                     std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected("refusing to open a non-http(s) URL: " + std::string(url));
  }
  if (url.find('"') != std::string_view::npos) {
    return std::unexpected("refusing to open a URL containing a quote: " + std::string(url));
  }
  // A line break would let the address forge lines wherever it is shown or logged.
  if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    // Unlike the two refusals above, this text leaves the address out, because quoting it would
    // carry the control character into the message.
    return std::unexpected(std::string("refusing to open a URL containing a control character"));
  }
  for (std::string_view name : kBrowsers) {
    auto program = launcher.find_program(name);
    if (!program) continue;
    auto started = launcher.start_detached(*program, {std::string(url)});
    // The first program found decides: when it fails to start, its error is returned and later
    // names are not tried.
    if (!started) return std::unexpected("launch " + program->string() + ": " + started.error());
    return {};
  }
  return std::unexpected("Couldn't open \"" + std::string(url) +
                         "\": no working default browser and no installed browser found. Set a default browser "
                         "in Settings → Default Applications.");
}

std::string file_uri(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char c : absolute.native()) {
    // Where char is signed, a byte of 0x80 or above would be negative, and the shift below would
    // index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~' || byte == '/';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High half first: a comma, 0x2C, takes kHex[2] and kHex[12] and becomes "%2C"; the two
      // bytes C3 A9 become "%C3%A9".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::expected<void, std::string> reveal_in_file_manager(const veltrix::platform::DesktopLauncher& launcher,
                                                        const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  if (auto dbus_send = launcher.find_program("dbus-send")) {
    // The value of an array argument is split at commas; the URI has none left.
    auto shown = launcher.run(*dbus_send,
                              {"--session", "--print-reply", "--reply-timeout=4000",
                               "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"},
                              kRevealLimit);
    if (shown && *shown) return {};
  }
  std::error_code error;
  // Made absolute before the parent is taken: the parent of a bare "a.txt" is empty, while that of
  // "/home/u/a.txt" is "/home/u".
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  return open_folder_in_file_manager(launcher, absolute.parent_path());
}

std::expected<void, std::string> open_folder_in_file_manager(const veltrix::platform::DesktopLauncher& launcher,
                                                             const std::filesystem::path& path) {
  auto opener = launcher.find_program("xdg-open");
  if (!opener) return std::unexpected(std::string("launch the file manager: xdg-open is not installed"));
  auto started = launcher.start_detached(*opener, {file_uri(path)});
  if (!started) return std::unexpected("launch the file manager: " + started.error());
  return {};
}

}  // namespace veltrix_lib::lib
