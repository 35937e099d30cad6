#include "app/sync/registry_checks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "app/data/data_files.hpp"
#include "app/fs/path_identity.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands::target {
namespace {

std::unexpected<std::string> unreachable(std::string_view why) {
  return std::unexpected("target path is unreachable: " + std::string(why));
}

}  // namespace

std::string unknown_target(std::string_view id) { return "unknown target id `" + std::string(id) + "`"; }

std::optional<veltrix_lib::sync::storage::FoundTarget> find_target(const veltrix_lib::sync::SyncTargetsBlob& targets,
                                                                   std::string_view id) {
  for (const auto& [context, list] : targets.by_context) {
    for (const auto& target : list) {
      if (target.id == id) return veltrix_lib::sync::storage::FoundTarget{context, target};
    }
  }
  return std::nullopt;
}

bool context_folder_exists(const std::filesystem::path& data_root, std::string_view context) {
  if (!veltrix::model::is_single_path_component(context)) return false;
  auto folder = data_files::stat(data_root, "contexts/" + std::string(context));
  return folder && S_ISDIR(folder->st_mode);
}

std::expected<void, std::string> check_context_folder(const std::filesystem::path& data_root,
                                                      std::string_view context) {
  if (context_folder_exists(data_root, context)) return {};
  return std::unexpected("context `" + std::string(context) + "` does not exist");
}

std::expected<void, std::string> check_target_folder(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return unreachable(data_files::error_text(EINVAL));
  if (!std::filesystem::path(path).is_absolute()) return unreachable("not an absolute path");
  struct stat folder {};
  if (::stat(std::string(path).c_str(), &folder) != 0) return unreachable(data_files::error_text(errno));
  if (!S_ISDIR(folder.st_mode)) return std::unexpected(std::string("target path is not a directory"));
  return {};
}

std::expected<void, std::string> check_target_root(const std::filesystem::path& path,
                                                   const std::filesystem::path& data_root) {
  if (path_identity::nesting_of(path, "/") == path_identity::Nesting::same) {
    return std::unexpected(std::string(kRootFolderTarget));
  }
  if (data_root.empty()) return {};
  switch (path_identity::nesting_of(path, data_root)) {
    case path_identity::Nesting::same:
    case path_identity::Nesting::inside: return std::unexpected(std::string(kDataFolderTarget));
    case path_identity::Nesting::holds: return std::unexpected(std::string(kHoldsDataFolderTarget));
    case path_identity::Nesting::apart: return {};
  }
  std::unreachable();
}

}  // namespace veltrix_lib::commands::target
