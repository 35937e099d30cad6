#include "app/side_files/status.hpp"

#include <utility>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/git/revisions.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {

CategoriesRegistryStatusDto root_sidecar_status(const git::GitRunner& git,
                                                const std::filesystem::path& data_root, std::string_view path,
                                                std::optional<std::uint32_t> in_pr, bool blocked) {
  using ipc::dto::root_sidecars::RegistryOpDto;
  CategoriesRegistryStatusDto status;
  status.in_pr = in_pr;
  struct stat git_folder {};
  if (data_root.empty() || ::stat((data_root / ".git").c_str(), &git_folder) != 0 || !S_ISDIR(git_folder.st_mode)) {
    return status;
  }
  auto local_entry = data_files::stat(data_root, path);
  const bool local = local_entry && S_ISREG(local_entry->st_mode);
  const bool on_main = git::blob_exists(git, data_root, path);
  if (!local) {
    if (on_main) {
      status.divergent_from_main = true;
      status.operation = RegistryOpDto::Delete;
    }
    return status;
  }
  status.blocked_invalid = blocked;
  if (!on_main) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Create;
  } else if (!git::disk_matches_origin_main(git, data_root, path)) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Update;
  }
  return status;
}

bool root_sidecar_push_blocked(const std::filesystem::path& data_root, std::string_view name,
                               bool (*broken)(std::string_view text)) {
  if (data_root.empty()) return false;
  auto bytes = data_files::read(data_root, name);
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return false;
  if (git::count_conflict_markers(*bytes) > 0) return true;
  return broken(*bytes);
}

std::expected<std::optional<ipc::dto::root_sidecars::RegistryOpDto>, std::string> push_operation(
    const CategoriesRegistryStatusDto& status, std::string_view refusal) {
  if (status.blocked_invalid) return std::unexpected(std::string(refusal));
  return status.operation;
}

}  // namespace veltrix_lib::commands
