#include "app/git/files.hpp"

#include <utility>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::pr::git_cli {

std::string git_path(std::string_view path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

std::optional<std::string> read_working_file(const std::filesystem::path& root, std::string_view path) {
  auto folder = veltrix::platform::open_folder(root);
  if (!folder) return std::nullopt;
  auto bytes = veltrix::platform::read_file_beneath(folder->get(), path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace veltrix_lib::pr::git_cli
