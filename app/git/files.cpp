#include "app/git/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::git {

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

std::optional<std::string> read_working_entry(const std::filesystem::path& root, std::string_view path) {
  const std::filesystem::path relative(git_path(path));
  auto folder = veltrix::platform::open_folder(root);
  if (!folder) return std::nullopt;
  auto parent = veltrix::platform::open_beneath(folder->get(), relative.parent_path().native(),
                                                O_PATH | O_DIRECTORY);
  if (!parent) return std::nullopt;
  const std::string name = relative.filename().native();
  struct stat status {};
  if (::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(parent->get(), name.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
  }
  return read_working_file(root, path);
}

}  // namespace veltrix_lib::git
