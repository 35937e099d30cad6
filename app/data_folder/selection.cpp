#include "app/data_folder/selection.hpp"

#include <cerrno>

#include "platform/file_descriptor.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::data_folder::selection {
namespace {

using veltrix::platform::FilesystemIdentity;

std::expected<FilesystemIdentity, std::string> folder_identity(const std::filesystem::path& path) {
  auto folder = veltrix::platform::open_folder(path);
  if (!folder) {
    if (folder.error().code == ENOTDIR) return std::unexpected("The clone directory is not a directory");
    return std::unexpected(folder.error().message());
  }
  auto identity = veltrix::platform::file_identity(folder->get());
  if (!identity) return std::unexpected(identity.error().message());
  return *identity;
}

}  // namespace

std::expected<CloneIdentity, std::string> inspect_clone(const std::filesystem::path& path) {
  const std::filesystem::path git = path / ".git";
  auto root = folder_identity(path);
  if (!root) return std::unexpected(root.error());
  auto git_first = folder_identity(git);
  if (!git_first) return std::unexpected(git_first.error());
  auto root_again = folder_identity(path);
  if (!root_again) return std::unexpected(root_again.error());
  auto git_again = folder_identity(git);
  if (!git_again) return std::unexpected(git_again.error());
  if (*root_again != *root || *git_again != *git_first) {
    return std::unexpected("The clone changed during inspection");
  }
  return CloneIdentity{1, *root, *git_first};
}

std::expected<void, CloneCheck> MountedClone::set(BoundClone clone) {
  auto identity = inspect_clone(clone.path);
  if (!identity) return std::unexpected(CloneCheck::unavailable);
  if (*identity != clone.identity) return std::unexpected(CloneCheck::changed);
  auto slot = slot_.lock();
  if (!slot) return std::unexpected(CloneCheck::unavailable);
  **slot = std::move(clone);
  return {};
}

CloneCheck MountedClone::check() {
  auto slot = slot_.lock();
  if (!slot) return CloneCheck::unavailable;
  const std::optional<BoundClone>& mounted = **slot;
  if (!mounted) return CloneCheck::same;
  auto identity = inspect_clone(mounted->path);
  if (!identity) return CloneCheck::unavailable;
  return *identity == mounted->identity ? CloneCheck::same : CloneCheck::changed;
}

}  // namespace veltrix_lib::data_folder::selection
