#pragma once
// The user's own PATH entry: the folder list of one environment.d entry,
// `$XDG_CONFIG_HOME/environment.d/60-veltrix.conf` (else `~/.config/…`), which holds
// the single line `PATH=${PATH:+$PATH:}<list>` with every "\" written "\\". New logins
// read it; a running process sees it only by reading the file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::platform {

// The file of the user's PATH entry; fails with a text when the configuration folder
// is unknown.
std::expected<std::filesystem::path, std::string> user_path_file();

// The file's text for `list`.
std::string user_path_text(std::string_view list);

// The list `text` holds, or none when it is not a file `user_path_text` writes.
std::optional<std::string> parse_user_path_text(std::string_view text);

// The text of `file`, or none when it does not exist. Fails with the system's text, or
// "<file> is not a Veltrix PATH entry" when it is not a regular file.
std::expected<std::optional<std::string>, std::string> read_user_path_file(const std::filesystem::path& file);

}  // namespace veltrix::platform
