/*
 * Finds a user's base folder from environment variables alone, trying the XDG variable and then a
 * fixed subfolder of HOME, and words the failure for each folder when neither is usable.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace veltrix::platform {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::expected<std::filesystem::path, FolderNotReported> xdg_or_home(const char* variable,
                                                                    std::string_view fallback) {
  // With XDG_CONFIG_HOME set to "conf" and HOME to /home/u, the relative value is passed over and
  // the result is /home/u/.config.
  if (auto path = absolute_variable(variable)) return *path;
  auto home = absolute_variable("HOME");
  if (!home) return std::unexpected(FolderNotReported{});
  // `fallback` has to be relative: joining an absolute path would replace the home folder.
  return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, FolderNotReported> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::roaming_app_data:
      return xdg_or_home("XDG_CONFIG_HOME", ".config");
    case KnownFolder::local_app_data:
      return xdg_or_home("XDG_STATE_HOME", ".local/state");
    case KnownFolder::profile:
      if (auto home = absolute_variable("HOME")) return *home;
      return std::unexpected(FolderNotReported{});
  }
  return std::unexpected(FolderNotReported{});
}

std::string unreported_text(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::roaming_app_data:
      return "the user's configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME names an absolute folder";
    case KnownFolder::local_app_data:
      return "the user's local state folder is unknown: neither XDG_STATE_HOME nor HOME names an absolute folder";
    case KnownFolder::profile:
      return "the user's home folder is unknown: HOME does not name an absolute folder";
  }
  // `folder` must be one of the enumerators: another value is undefined behaviour here, whereas
  // `known_folder` answers it with FolderNotReported.
  std::unreachable();
}

}  // namespace veltrix::platform
