/*
 * Puts a check of the mounted clone's identity in front of each load, read and commit of the sync
 * state. The free functions run the full check on every call and go on to the state cache only
 * when it passes. For repeated checks, a kept variant holds the verified folders open and then
 * compares just the recorded clone and the device and inode numbers, falling back to the full
 * check on any mismatch. A reset chains a checked load and a checked commit, so the clone is
 * verified twice.
 */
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

using fs::identity::leads_to;

// The mounted record's own check, which reads the identities from disk and compares
// them; answers the clone it verified.
std::expected<selection::BoundClone, std::string> verified_mounted_clone(selection::MountedClone& mounted) {
  // Two layers can fail: the check itself, whose error becomes its display text, and an empty
  // result, which means that no clone is selected.
  auto verified = mounted.verified_clone();
  if (!verified) return std::unexpected(std::string(selection::display_text(verified.error())));
  if (!*verified) return std::unexpected(std::string(kSelectCloneFirst));
  return std::move(**verified);
}

// The folder at `path` open, with its identity and its status.
struct OpenFolder {
  veltrix::platform::FileDescriptor folder;
  veltrix::platform::FilesystemIdentity identity;
  struct stat status {};
};
// Identity and status are both read from the open descriptor, not from the path, so they describe
// the same folder even if the path is changed meanwhile. Any failing step gives an empty result.
std::optional<OpenFolder> open_folder(const std::filesystem::path& path) {
  auto folder = veltrix::platform::open_folder(path);
  if (!folder) return std::nullopt;
  auto identity = fs::identity::descriptor_identity(folder->get());
  if (!identity) return std::nullopt;
  OpenFolder open{std::move(*folder), *identity, {}};
  if (::fstat(open.folder.get(), &open.status) != 0) return std::nullopt;
  return open;
}

}  // namespace

// Runs the full check and drops the clone it answers, since callers need only the verdict.
std::expected<void, std::string> verify_active_clone(lib::App& app) {
  auto mounted = app.state<selection::MountedClone>();
  if (!mounted) return {};
  auto verified = verified_mounted_clone(*mounted);
  if (!verified) return std::unexpected(std::move(verified.error()));
  return {};
}

// Opens both folders first and compares afterwards, so the identities compared belong to the very
// descriptors that are kept. A record whose identity version is not 1 is refused as replaced, even
// when both folders could be read.
std::expected<HeldClone, HeldClone::Refusal> HeldClone::open(const selection::BoundClone& clone) {
  auto root = open_folder(clone.path);
  if (!root) return std::unexpected(Refusal::unreadable);
  auto git = open_folder(clone.path / ".git");
  if (!git) return std::unexpected(Refusal::unreadable);
  const selection::CloneIdentity& bound = clone.identity;
  if (bound.version != 1 || root->identity != bound.root || git->identity != bound.git) {
    return std::unexpected(Refusal::replaced);
  }
  // The descriptors move in together with the numbers: the device and inode pairs are proof only
  // while the folders stay open, since a deleted folder's inode can be reused.
  HeldClone held;
  held.clone_ = clone;
  held.root_ = std::move(root->folder);
  held.git_ = std::move(git->folder);
  held.root_device_ = root->status.st_dev;
  held.root_inode_ = root->status.st_ino;
  held.git_device_ = git->status.st_dev;
  held.git_inode_ = git->status.st_ino;
  return held;
}

bool HeldClone::still_at_paths() const {
  if (!leads_to(clone_.path, root_device_, root_inode_)) return false;
  // The path leads to the held root, so its ".git" is the held root's entry: one step.
  struct stat git {};
  // Flag 0 follows a symbolic link, so what counts is the folder reached. A missing `.git` makes
  // the call fail and the answer false.
  return ::fstatat(root_.get(), ".git", &git, 0) == 0 && git.st_dev == git_device_ && git.st_ino == git_inode_;
}

// The first call always takes the full path, as nothing is held yet. If the clone cannot be held
// after a passed check, the call still succeeds.
std::expected<void, std::string> KeptCloneCheck::verify(lib::App& app) {
  auto mounted = app.state<selection::MountedClone>();
  if (!mounted) {
    held_.reset();
    return {};
  }
  // The record is asked before the disk: another clone may have been mounted while the held one
  // still lies at its paths.
  if (held_ && mounted->records(held_->clone()) && held_->still_at_paths()) return {};
  // Dropped before the full check, so a failure leaves nothing held that a later call could pass
  // on.
  held_.reset();
  auto verified = verified_mounted_clone(*mounted);
  if (!verified) return std::unexpected(std::move(verified.error()));
  // Held only when the folders opened now are the verified ones; else the next check is
  // a full one again.
  if (auto held = HeldClone::open(*verified)) held_ = std::move(*held);
  return {};
}

std::expected<veltrix::sync::SyncState, std::string> load_sync_state_checked(lib::App& app,
                                                                             const std::filesystem::path& state_file) {
  if (auto verified = verify_active_clone(app); !verified) return std::unexpected(std::move(verified.error()));
  return load_cached_state(app, state_file);
}

// Verifies again instead of relying on the check made at load, because the folder can be replaced
// between the two.
std::expected<void, std::string> commit_sync_state_checked(lib::App& app, const std::filesystem::path& state_file,
                                                           const veltrix::sync::SyncState& state) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return commit_cached_state(app, state_file, state);
}

std::expected<veltrix::sync::SyncState, std::string> load_target_state_checked(lib::App& app,
                                                                               const std::filesystem::path& state_file,
                                                                               std::string_view context,
                                                                               std::string_view target_id,
                                                                               veltrix::sync::TargetRecords records) {
  if (auto verified = verify_active_clone(app); !verified) return std::unexpected(std::move(verified.error()));
  return load_cached_target_state(app, state_file, context, target_id, records);
}

std::expected<veltrix::sync::SyncState, std::string> load_targets_state_checked(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context,
    std::span<const std::string_view> target_ids) {
  if (auto verified = verify_active_clone(app); !verified) return std::unexpected(std::move(verified.error()));
  return load_cached_targets_state(app, state_file, context, target_ids);
}

// `part` is taken by value and handed on by move; when the check fails it is discarded and the
// cache is not called.
std::expected<void, std::string> commit_target_state_checked(lib::App& app, const std::filesystem::path& state_file,
                                                             std::string_view context, std::string_view target_id,
                                                             veltrix::sync::SyncState part,
                                                             veltrix::sync::TargetRecords records) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return commit_cached_target_state(app, state_file, context, target_id, std::move(part), records);
}

// When the check fails, `read` is not called.
std::expected<void, std::string> read_sync_state_checked(
    lib::App& app, const std::filesystem::path& state_file,
    const std::function<void(const veltrix::sync::SyncState&)>& read) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return read_cached_state(app, state_file, read);
}

// Loads the whole state, changes one target's records and commits the whole state back, which is
// why the runtime has to stay locked from the load to the commit.
std::expected<void, std::string> reset_target_comparisons(lib::App& app, const SyncRuntime& runtime,
                                                          std::string_view context, std::string_view target_id) {
  auto state = load_sync_state_checked(app, runtime.state_path);
  if (!state) return std::unexpected(std::move(state.error()));
  state->clear_copy_parents(context, target_id);
  // Runs after the change in memory and before the second check, so a test can swap the clone at
  // this point and see the commit refused.
  if (testing::before_reset_commit) testing::before_reset_commit();
  return commit_sync_state_checked(app, runtime.state_path, *state);
}

}  // namespace veltrix_lib::sync::storage
