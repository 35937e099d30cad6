/*
 * Looks a program name up in a list of folders, where the first match wins, and reads the running
 * program's own path from its /proc link. The search without a list only fetches PATH and hands it
 * to the other one.
 */
#include "platform/program_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace veltrix::platform {

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_program_on_path(name, path);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view path_list) {
  // A slash would let a name such as "../x" lead out of the listed folder.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest(path_list);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code error;
      // X_OK also succeeds on a folder that may be entered, hence the regular file test. The
      // error_code overload makes an unreadable candidate a mismatch instead of an exception.
      if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::expected<std::filesystem::path, SystemError> running_executable() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(SystemError{.code = error.value(), .operation = "readlink /proc/self/exe"});
  return exe;
}

}  // namespace veltrix::platform
