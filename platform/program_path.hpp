#pragma once
// Finding a program by name on a PATH value, the way a shell would but safely.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/system_error.hpp"

namespace veltrix::platform {

// Searches the folders of `path_list` (a PATH value): only absolute folders count (an
// empty or relative entry would make the current folder decide which program runs),
// and only regular files this process may execute. A name holding "/" is refused.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view path_list);
// The same over this process's PATH.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

// The running executable's absolute path, as /proc/self/exe names it. Fails with the
// system's error.
std::expected<std::filesystem::path, SystemError> running_executable();

}  // namespace veltrix::platform
