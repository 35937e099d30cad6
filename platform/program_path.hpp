#pragma once
// Finding a program by name on a PATH value, the way a shell would but safely.
#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrix::platform {

// Searches the folders of `path_list` (a PATH value): only absolute folders count (an
// empty or relative entry would make the current folder decide which program runs),
// and only regular files this process may execute. A name holding "/" is refused.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view path_list);
// The same over this process's PATH.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace veltrix::platform
