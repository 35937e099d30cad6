#pragma once
// Platform services of the shell: opening a web address in the user's browser, and
// showing a folder, or a file selected, in the file manager. Both start a program with an argument
// vector through the application's launcher and never wait for the program they show;
// what they pass is always a URI ("http…", "https…", "file://…"), so no address or path
// can be taken for an option.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/desktop_launch.hpp"

namespace veltrix_lib::lib {

// Opens an "https://" or "http://" address (exact, lower case) without a double quote:
// with `xdg-open`, the desktop's default browser, else the first installed of Chrome,
// Chromium, Edge and Firefox, the address as the program's single argument. Fails with
// "refusing to open a non-http(s) URL: <url>", "refusing to open a URL containing a
// quote: <url>", "launch <program>: <error>", or "Couldn't open "<url>": no working
// default browser and no installed browser found. Set a default browser in Settings →
// Default Applications."
std::expected<void, std::string> open_url_in_browser(const veltrix::platform::DesktopLauncher& launcher,
                                                     std::string_view url);

// `path` as a file URI: "file://" and the absolute path with every byte but the
// unreserved characters and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Shows `path` selected in the file manager: the FileManager1 ShowItems call through
// `dbus-send` (waited for, at most 5 seconds), else the folder holding it opened with
// `xdg-open`. Fails with "launch the file manager: <error>".
std::expected<void, std::string> reveal_in_file_manager(const veltrix::platform::DesktopLauncher& launcher,
                                                        const std::filesystem::path& path);

// Opens the folder `path` in the file manager: `xdg-open` with the folder's file URI.
// Fails with "launch the file manager: <error>".
std::expected<void, std::string> open_folder_in_file_manager(const veltrix::platform::DesktopLauncher& launcher,
                                                             const std::filesystem::path& path);

}  // namespace veltrix_lib::lib
