#pragma once
// What the git queries share about paths and working files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix_lib::git {

// `path` as git names it inside a revision: every "\" turned into "/".
std::string git_path(std::string_view path);

// The whole content of the regular file at the data-relative `path` beneath `root`,
// opened without following a link and without blocking (a FIFO or a link to a device
// in a shared clone must not hang a read lease); none for anything else or a failed
// read, which every caller counts as "different".
std::optional<std::string> read_working_file(const std::filesystem::path& root, std::string_view path);

// What git stores for the working entry at `path`: the target text of a symbolic link
// (never followed), else `read_working_file`'s bytes.
std::optional<std::string> read_working_entry(const std::filesystem::path& root, std::string_view path);

}  // namespace veltrix_lib::git
