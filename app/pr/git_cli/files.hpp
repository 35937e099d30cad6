#pragma once
// What the git queries share about paths and working files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix_lib::pr::git_cli {

// `path` as git names it inside a revision: every "\" turned into "/".
std::string git_path(std::string_view path);

// The whole content of the file at `path`, or none when it cannot be read.
std::optional<std::string> read_working_file(const std::filesystem::path& path);

}  // namespace veltrix_lib::pr::git_cli
