#pragma once
// The removal of copies from targets: one copy of one source in one target and layout,
// only while the sync placed it and can vouch for it (its snapshot records it, no
// nested repository holds it, the target's git neither publishes it nor hides a change
// from us, and its bytes are still the ones written), and the fan-out that removes a
// deleted skill asset's native copy from every active target at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/repository_guard.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/provider.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}
namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::sync::apply {

struct EffectContext;  // app/sync/apply.hpp

enum class SyncDeleteResult : std::uint8_t {
  Removed = 0,    // the copy was removed, or was gone already
  Failed = 1,     // the removal failed; a `push_failed` was appended
  Published = 2,  // the target's git tracks the copy: snapshot dropped, file kept
  Changed = 3,    // someone changed the copy since it was written: kept
  Blocked = 4,    // the repository could not be judged or the copy read: nothing done
  Untouched = 5,  // nothing of ours to remove (no place, no snapshot, a nested repository)
};

inline constexpr std::string_view kChangedCopyKept =
    "The copy was changed in the target after it was written; it is kept and no longer synced";

// The target a removal works in; borrowed from the caller.
struct DeleteTarget {
  const std::filesystem::path& root;
  std::string_view target_id;
  const std::vector<std::string>& worktree_dirs;
  const repository_guard::RepositoryState* repository = nullptr;  // none read for the root
};

// Removes the `provider` copy of `context`'s `relative` source from `target`, changing
// `state` and appending the events (`output_removed`, `push_failed`). A copy changed
// by hand stays: inside a skill folder the repository publishes its snapshot stays too
// (a leftover); elsewhere the snapshot goes with one `push_failed` saying so. Runs
// inside the caller's hold of the runtime mutex. With `effects` (a pass's batch) the
// removal goes through it (`remove_target_file`), else through a batch of its own.
SyncDeleteResult sync_delete(lib::App& app, const std::filesystem::path& state_path, const DeleteTarget& target,
                             std::string_view context, veltrix::sync::Provider provider, std::string_view relative,
                             const ipc::dto::ArtifactIdDto& artifact, veltrix::sync::SyncState& state,
                             std::vector<ipc::dto::sync_events::SyncEvent>& events, EffectContext* effects = nullptr);

// `sync_delete` in the target at `root`, judged by the repository state the runtime
// recorded for that root. The caller holds the runtime mutex.
SyncDeleteResult sync_delete_at(lib::App& app, const SyncRuntime& runtime, const std::filesystem::path& root,
                                std::string_view target_id, const std::vector<std::string>& worktree_dirs,
                                std::string_view context, veltrix::sync::Provider provider, std::string_view relative,
                                const ipc::dto::ArtifactIdDto& artifact, veltrix::sync::SyncState& state,
                                std::vector<ipc::dto::sync_events::SyncEvent>& events,
                                EffectContext* effects = nullptr);

// Once a skill's asset `asset` is deleted from the data folder (or moved away): approves
// the withdrawal of its copies, wakes the poller and, unless all sync is paused or the
// profile migration did not finish, removes its native copy from every active target
// of the skill's context, then commits the state and sends the events. Nothing before
// the ownership notice was accepted. Fails with "sync runtime lock poisoned", the
// registry's loading text or a send's text; everything else is a `push_failed` event.
std::expected<void, std::string> delete_asset_from_targets(lib::App& app,
                                                           ManagedSyncRuntime& runtime,
                                                           const std::filesystem::path& data_root,
                                                           const veltrix::model::ArtifactId& skill,
                                                           std::string_view asset);

}  // namespace veltrix_lib::sync::apply
