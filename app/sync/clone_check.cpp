#include "app/sync/clone_check.hpp"

#include <sys/stat.h>

#include <utility>

#include "app/data/selection.hpp"
#include "app/fs/identity.hpp"
#include "app/lib/app.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_cache.hpp"
#include "app/sync/state_file.hpp"

namespace veltrix_lib::sync::storage {

namespace selection = data_folder::selection;

namespace {

// The mounted record's own check, which reads the identities from disk and compares
// them; answers the clone it verified.
std::expected<selection::BoundClone, std::string> verified_mounted_clone(selection::MountedClone& mounted) {
  auto verified = mounted.verified_clone();
  if (!verified) return std::unexpected(std::string(selection::display_text(verified.error())));
  if (!*verified) return std::unexpected(std::string(kSelectCloneFirst));
  return std::move(**verified);
}

std::optional<struct stat> status_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return status;
}

bool leads_to(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

std::expected<void, std::string> verify_active_clone(lib::App& app) {
  auto mounted = app.state<selection::MountedClone>();
  if (!mounted) return {};
  auto verified = verified_mounted_clone(*mounted);
  if (!verified) return std::unexpected(std::move(verified.error()));
  return {};
}

std::expected<void, std::string> KeptCloneCheck::verify(lib::App& app) {
  auto mounted = app.state<selection::MountedClone>();
  if (!mounted) {
    held_.reset();
    return {};
  }
  if (still_held(*mounted)) return {};
  held_.reset();
  auto verified = verified_mounted_clone(*mounted);
  if (!verified) return std::unexpected(std::move(verified.error()));
  keep(std::move(*verified));
  return {};
}

bool KeptCloneCheck::still_held(selection::MountedClone& mounted) const {
  return held_ && mounted.records(held_->clone) &&
         leads_to(held_->clone.path, held_->root_device, held_->root_inode) &&
         leads_to(held_->clone.path / ".git", held_->git_device, held_->git_inode);
}

// Opened after the full check, the folders are kept only when their own identities are
// the recorded ones; otherwise the next check is a full one again.
void KeptCloneCheck::keep(selection::BoundClone clone) {
  auto root = veltrix::platform::open_folder(clone.path);
  if (!root) return;
  auto git = veltrix::platform::open_folder(clone.path / ".git");
  if (!git) return;
  auto root_identity = fs::identity::descriptor_identity(root->get());
  auto git_identity = fs::identity::descriptor_identity(git->get());
  if (!root_identity || !git_identity || clone.identity.version != 1 || *root_identity != clone.identity.root ||
      *git_identity != clone.identity.git) {
    return;
  }
  const auto root_status = status_of(root->get());
  const auto git_status = status_of(git->get());
  if (!root_status || !git_status) return;
  held_.emplace(Held{std::move(clone), std::move(*root), std::move(*git), root_status->st_dev, root_status->st_ino,
                     git_status->st_dev, git_status->st_ino});
}

std::expected<veltrix::sync::SyncState, std::string> load_sync_state_checked(lib::App& app,
                                                                             const std::filesystem::path& state_file) {
  if (auto verified = verify_active_clone(app); !verified) return std::unexpected(std::move(verified.error()));
  return load_cached_state(app, state_file);
}

std::expected<void, std::string> commit_sync_state_checked(lib::App& app, const std::filesystem::path& state_file,
                                                           const veltrix::sync::SyncState& state) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return commit_cached_state(app, state_file, state);
}

std::expected<void, std::string> read_sync_state_checked(
    lib::App& app, const std::filesystem::path& state_file,
    const std::function<void(const veltrix::sync::SyncState&)>& read) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return read_cached_state(app, state_file, read);
}

std::expected<void, std::string> reset_target_comparisons(lib::App& app, const SyncRuntime& runtime,
                                                          std::string_view context, std::string_view target_id) {
  auto state = load_sync_state_checked(app, runtime.state_path);
  if (!state) return std::unexpected(std::move(state.error()));
  state->clear_copy_parents(context, target_id);
  if (testing::before_reset_commit) testing::before_reset_commit();
  return commit_sync_state_checked(app, runtime.state_path, *state);
}

}  // namespace veltrix_lib::sync::storage
