#pragma once
// "--register-cli" and "--unregister-cli": adding the command folder, "bin" beside the
// running executable, to the user's PATH or removing it again. The user's value is the
// folder list of its environment.d entry (platform/user_path.hpp). New logins read it;
// nothing is announced to running ones.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix_main {

// The list with `folder` appended ("entries" are the pieces between ":"), or none when
// an entry already names it. Entries are compared trimmed of White_Space and stripped
// of trailing "/", letter case kept, as written ("$HOME/bin" is never expanded). The
// folder is added in that trimmed form; the current text stays exactly as it was, and
// a list ending with ":" gets no second one.
std::optional<std::string> path_with_entry(std::optional<std::string_view> current, std::string_view folder);

// The list without every entry that names `folder` (compared as above), the other
// entries kept exactly, empty ones included; none when no entry names it.
std::optional<std::string> path_without_entry(std::optional<std::string_view> current, std::string_view folder);

// The folder "bin" beside the running executable; none when its path is unknown.
std::optional<std::filesystem::path> cli_bin_dir();

enum class PathUpdate { changed, unchanged };

// Adds `folder` to the list in `file` (`add`) or removes it. A result that is the
// empty list removes the file; otherwise it is replaced whole with write_file_atomic;
// nothing changes is nothing written. Fails with a text: "unsupported character in
// <folder>" for a folder the entry cannot carry (":" splits the list, a line feed or
// carriage return ends it, systemd's generator expands "$" even when escaped, and
// bytes that are not UTF-8 name no folder), "<file> is not a Veltrix PATH entry" for a
// file of another form, which stays unchanged, or the system's text.
std::expected<PathUpdate, std::string> update_user_path(const std::filesystem::path& file, std::string_view folder,
                                                        bool add);

// The mode: 0 when the value was changed or nothing needed changing; 1 with nothing
// written when the executable's folder is unknown, or with "could not update the user
// Path: <text>" and a line feed on the standard error stream for a failure.
std::uint32_t run_cli_registration(bool add);

}  // namespace veltrix_main
