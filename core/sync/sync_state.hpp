#pragma once
// The sync state: for every context, target and distributed file, how the data-folder
// file and its copy looked when they last agreed. Copies of the native layout live in
// `files`, except a named context's memories, which live in the "claude_link" map of
// `provider_files`; other layouts live under their provider key. No lock; one owner at
// a time.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sync/snapshot_text.hpp"
#include "platform/file_identity.hpp"

namespace veltrix::sync {

inline constexpr std::uint32_t kSyncStateVersion = 6;
inline constexpr std::string_view kClaudeLinkKey = "claude_link";

// Where a copy hangs in a target at its last write.
struct CopyParent {
  platform::FilesystemIdentity directory;
  std::optional<platform::FilesystemIdentity> claude_alias;  // a .claude alias folder, if any
  friend bool operator==(const CopyParent&, const CopyParent&) = default;
};

// The last comparison of one copy; times are snapshot times, hashes content hashes.
struct FileSyncSnapshot {
  SnapshotText last_synced_at;
  SnapshotText data_mtime;
  SnapshotText data_hash;
  SnapshotText target_mtime;
  SnapshotText target_hash;
  std::optional<CopyParent> parent;
  friend bool operator==(const FileSyncSnapshot&, const FileSyncSnapshot&) = default;
};

using SnapshotMap = std::map<std::string, FileSyncSnapshot>;

// Whether two snapshots match as receipts compare them: both none, or both present with
// equal `data_hash` and `target_hash`.
bool snapshots_match(const FileSyncSnapshot* a, const FileSyncSnapshot* b);

struct TargetSyncState {
  SnapshotMap files;
  std::map<std::string, SnapshotMap> provider_files;
  friend bool operator==(const TargetSyncState&, const TargetSyncState&) = default;

  // The native files in key order, then the "claude_link" entries in key order; other
  // provider maps are not visited.
  std::vector<std::pair<const std::string*, const FileSyncSnapshot*>> iter_snapshots() const;

  // A holder whose `files` is a copy of `provider`'s map (empty when none).
  TargetSyncState for_provider(std::string_view provider) const;

  // A copy of the native layout's records alone: `files` and the "claude_link" map.
  TargetSyncState native_records() const;
  // `native`'s `files` and "claude_link" map (or none) in place of these; every other
  // provider's map stays.
  void put_native_records(TargetSyncState native);
};

// Which of a target's records a part of the state holds: all, or the native layout's
// alone, for a run that touches no other provider's.
enum class TargetRecords { all, native_layout };

struct ContextSyncState {
  std::map<std::string, TargetSyncState> targets;
  friend bool operator==(const ContextSyncState&, const ContextSyncState&) = default;
};

struct SyncState {
  std::uint32_t schema_version = 1;  // as decoded; the encoder always writes 6
  std::map<std::string, ContextSyncState> contexts;
  friend bool operator==(const SyncState&, const SyncState&) = default;

  // The state of a missing file.
  static SyncState empty() { return SyncState{kSyncStateVersion, {}}; }

  // The snapshot at (context, target, provider key or none, relative path). Without a
  // provider, a named context's memory is addressed in "claude_link", never `files`.
  const FileSyncSnapshot* file_snapshot(std::string_view context, std::string_view target,
                                        std::optional<std::string_view> provider, std::string_view relative) const;

  // Stores `snapshot` there, creating what is missing and replacing an earlier one.
  void put_file_snapshot(std::string_view context, std::string_view target, std::optional<std::string_view> provider,
                         std::string_view relative, FileSyncSnapshot snapshot);

  // Removes and gives the snapshot there, if any; a provider map left empty goes too.
  std::optional<FileSyncSnapshot> remove_file_snapshot(std::string_view context, std::string_view target,
                                                       std::optional<std::string_view> provider,
                                                       std::string_view relative);

  // Everything saved for the target in that context; the context entry stays.
  void remove_target(std::string_view context, std::string_view target);

  // Forgets where each copy of the target hung, in every map.
  void clear_copy_parents(std::string_view context, std::string_view target);

  // The target's native files and "claude_link" entries in one map (a "claude_link"
  // entry wins), as a holder with empty `provider_files`; empty for an unknown target.
  TargetSyncState iter_sources(std::string_view context, std::string_view target) const;
};

}  // namespace veltrix::sync
