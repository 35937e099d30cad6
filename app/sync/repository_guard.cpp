#include "app/sync/repository_guard.hpp"

#include <sys/stat.h>

#include <vector>

#include "core/lower_case.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::sync::repository_guard {

FileStamp read_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return FileStamp{true, static_cast<std::uint64_t>(status.st_size),
                   static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string path_key(const std::filesystem::path& relative) {
  std::string key;
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (part == "..") continue;
    if (!key.empty()) key += '/';
    key += veltrix::to_lower_ascii(part);
  }
  return key;
}

std::optional<std::string> skill_key(std::string_view key) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = key.find('/', start);
    parts.push_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 4 || (parts[0] != ".claude" && parts[0] != ".agents") || parts[1] != "skills") {
    return std::nullopt;
  }
  return std::string(parts[0]) + "/skills/" + std::string(parts[2]);
}

PathSetAnswer path_set_contains(const RepositoryView& view, const std::filesystem::path& relative) {
  const std::string key = path_key(relative);
  if (view.tracked.contains(key)) return PathSetAnswer::tracked;
  if (const auto skill = skill_key(key); skill && view.skill_folders.contains(*skill)) {
    return PathSetAnswer::in_tracked_skill_folder;
  }
  return PathSetAnswer::not_tracked;
}

bool index_unchanged(const RepositoryView& view) { return read_stamp(view.index_path) == view.index_stamp; }

}  // namespace veltrix_lib::sync::repository_guard
