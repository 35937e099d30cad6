#pragma once
// The check that the mounted data clone is still the physical folder it was activated
// from (the root folder and its `.git`, each by volume, file id and birth time), run
// before the sync state is loaded or committed, so that one clone's comparisons are
// never applied to another clone's files. The mounted-clone lock is taken only inside
// the check; callers that work for the sync runtime hold its lock around the check and
// the load or commit that follows.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/data/selection.hpp"
#include "app/lib/app.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync {
struct SyncRuntime;
}

namespace veltrix_lib::sync::storage {

inline constexpr std::string_view kSelectCloneFirst = "Select a data clone before loading comparisons";

// Passes when no mounted-clone record is managed yet (the start-up window). Otherwise
// fails with the mounted clone's check text, which reads the identities from disk:
// "Could not verify the physical data clone" when they are unreadable, "The saved data
// clone was replaced" when they are not the saved ones; or with "Select a data clone
// before loading comparisons" for an empty slot.
std::expected<void, std::string> verify_active_clone(lib::App& app);

// The clone's root and `.git`, held open once their own identities were found to be a
// bound clone's: while they are open no other folder can take their device and inode,
// so finding both at their paths again finds the very folders that were checked.
class HeldClone {
 public:
  enum class Refusal {
    unreadable,  // a folder could not be opened or its identity read
    replaced,    // the folders are not the bound ones
  };
  static std::expected<HeldClone, Refusal> open(const data_folder::selection::BoundClone& clone);

  const data_folder::selection::BoundClone& clone() const { return clone_; }
  // Both paths still lead to the held folders.
  bool still_at_paths() const;

 private:
  HeldClone() = default;

  data_folder::selection::BoundClone clone_;
  veltrix::platform::FileDescriptor root_;
  veltrix::platform::FileDescriptor git_;
  dev_t root_device_ = 0;
  ino_t root_inode_ = 0;
  dev_t git_device_ = 0;
  ino_t git_inode_ = 0;
};

// `verify_active_clone` for a run of checks close together (a pass's holds), with the
// same answers. Once a check passed, the clone stays held (`HeldClone`); a later check of
// the same recorded clone that finds it still at its paths has found the verified clone,
// and any other finding checks in full again. One per run; not thread-safe.
class KeptCloneCheck {
 public:
  std::expected<void, std::string> verify(lib::App& app);

 private:
  std::optional<HeldClone> held_;
};

// The check, then `load_sync_state` or `commit_sync_state`; nothing is read or written
// when the check fails.
std::expected<veltrix::sync::SyncState, std::string> load_sync_state_checked(lib::App& app,
                                                                             const std::filesystem::path& state_file);
std::expected<void, std::string> commit_sync_state_checked(lib::App& app, const std::filesystem::path& state_file,
                                                           const veltrix::sync::SyncState& state);

// The check, then `load_cached_target_state`, `load_cached_targets_state` or
// `commit_cached_target_state`.
std::expected<veltrix::sync::SyncState, std::string> load_target_state_checked(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context, std::string_view target_id,
    veltrix::sync::TargetRecords records = veltrix::sync::TargetRecords::all);
std::expected<veltrix::sync::SyncState, std::string> load_targets_state_checked(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context,
    std::span<const std::string_view> target_ids);
std::expected<void, std::string> commit_target_state_checked(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context, std::string_view target_id,
    veltrix::sync::SyncState part, veltrix::sync::TargetRecords records = veltrix::sync::TargetRecords::all);

// The check, then `read_cached_state`.
std::expected<void, std::string> read_sync_state_checked(
    lib::App& app, const std::filesystem::path& state_file,
    const std::function<void(const veltrix::sync::SyncState&)>& read);

// Forgets where each copy of `target_id` in `context` hung (hashes and times stay), so
// the next write of a reconfigured target expects no parent folder. Checks the clone
// before the load and again before the commit, which is then skipped. `runtime` is
// locked by the caller.
std::expected<void, std::string> reset_target_comparisons(lib::App& app, const SyncRuntime& runtime,
                                                          std::string_view context, std::string_view target_id);

namespace testing {
// Runs between the load and the second check of a reset; empty in the application.
inline std::function<void()> before_reset_commit;
}  // namespace testing

}  // namespace veltrix_lib::sync::storage
