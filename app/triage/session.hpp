#pragma once
// The diagnosis session folder: a direct child of the triage root ("triage" in the
// local profile folder) named after the local time of its creation, into which the
// session's files are written before the console opens on it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/profile_instance.hpp"
#include "app/triage/outcome.hpp"

namespace veltrix_lib::triage {

std::filesystem::path triage_root(const profile_instance::ProfileFolders& folders);

// Creates the root with its parents, then the first free name of the stamp
// "YYYYMMDD-HHMMSS" of `now` in local time, or of the stamp with "-2" to "-99", each
// with one non-recursive creation, so two runs never share a folder. Returns root
// joined with the name. Fails with the system's text, or "too many sessions in the
// same second".
std::expected<std::filesystem::path, std::string> create_session_folder(
    const std::filesystem::path& root, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The canonical form of `given` when it is a folder whose canonical parent is the
// canonical root (links and "." and ".." resolved, letter case counting); none else.
std::optional<std::filesystem::path> resolve_session_folder(const std::filesystem::path& root,
                                                            const std::filesystem::path& given);

// Writes `context.md`, `prompt.md` and the session assets, each whole, replacing what
// was there; stops at the first failure (the system's text). Other files stay.
std::expected<void, std::string> write_session_files(const std::filesystem::path& session, std::string_view context,
                                                     std::string_view prompt);

// The text of `report.md`: the message and, when not blank, the details, each in a
// "text" code block whose fence is longer than any run of backticks inside it.
std::string render_report(std::string_view message, const std::optional<std::string>& details);

// Writes `report.md` into `session`, replacing it. Fails with the system's text.
std::expected<void, std::string> write_report_file(const std::filesystem::path& session, std::string_view message,
                                                   const std::optional<std::string>& details);

// The whole run: finds (`given`) or creates the session folder, writes its files and
// opens the console on it.
Outcome prepare_triage_session(const profile_instance::ProfileFolders& folders,
                               const std::optional<std::string>& given);

}  // namespace veltrix_lib::triage
