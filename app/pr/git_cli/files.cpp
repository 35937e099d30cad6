/*
 * Turns paths into git's spelling and reads whole working files as raw bytes; a file that cannot
 * be read gives none, an empty file an empty string.
 */
#include "app/pr/git_cli/files.hpp"

#include <fstream>
#include <iterator>

namespace veltrix_lib::pr::git_cli {

std::string git_path(std::string_view path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

std::optional<std::string> read_working_file(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form does not throw: a path that cannot be examined goes on to the open below,
  // which decides.
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace veltrix_lib::pr::git_cli
