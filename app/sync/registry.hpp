#pragma once
// The target registry commands: list, add, reconfigure, pause and resume targets, the
// "Pause all sync" switch, the audit record of an automatic add, and removal. Every
// change of "sync-targets.json" is an edit applied inside the store's transaction to
// the registry as it is on disk then, so a pause, an add or a removal made meanwhile
// on another thread is never lost. Nothing here writes into a target folder.
//
// Lock order: the context lifecycle lock, the conflict commit lock, the runtime mutex.
// Events are recorded only once this module has released the runtime mutex.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/targets.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::commands::target {

inline constexpr const char* kTargetModule = "veltrix_lib::commands::target";
inline constexpr std::string_view kGlobalAutoTargetId = "global-auto";

using SyncRuntime = lib::State<veltrix_lib::sync::ManagedSyncRuntime>;
using Workspace = lib::State<ManagedWorkspace>;
using ipc::dto::sync::AddTargetOutcomeDto;
using ipc::dto::sync::SyncTargetDto;
using veltrix_lib::sync::PersistedTarget;
using veltrix_lib::sync::SyncTargetsBlob;
using veltrix_lib::sync::TargetSource;

// What a command copies out of the runtime under its mutex, so that no disk work runs
// under it. The shared handles stay valid across rebuilds.
struct RuntimeHandles {
  std::filesystem::path targets_file;
  std::filesystem::path state_file;
  std::optional<std::filesystem::path> global_target_dir;  // <home>/.claude, when the home is known
  std::shared_ptr<veltrix_lib::lib::PollWake> poll_notify;
  veltrix_lib::sync::SharedLock context_lifecycle_lock;
  veltrix_lib::sync::SharedLock conflict_commit_lock;
};

// Fails with "sync runtime lock poisoned".
std::expected<RuntimeHandles, std::string> runtime_handles(veltrix_lib::sync::ManagedSyncRuntime& runtime);

// The rows of `context` in stored order; for "global" with a known folder, the built-in
// read-only row of `<home>/.claude` first.
std::vector<SyncTargetDto> target_rows(const SyncTargetsBlob& targets, std::string_view context,
                                       const std::optional<std::filesystem::path>& global_target_dir);

std::expected<std::vector<SyncTargetDto>, std::string> list_targets(repository_access::RepositoryGuard repository,
                                                                    lib::App& app, SyncRuntime runtime,
                                                                    std::string context);

struct AddedTarget {
  PersistedTarget target;
};
struct DuplicateTarget {
  std::string context;  // where the folder is registered already
  std::string display;  // that target's label, or its path
};
using AddTargetResult = std::variant<AddedTarget, DuplicateTarget>;

// Checks the folder and appends a new target to the context's list: refuses the
// context "global", a blank path, a folder that is unreachable (a relative path or one
// holding a NUL among them), no folder, one that `check_target_root` refuses beside
// the data clone at `data_root`, or the global target's; a folder that any
// context has already (or a link to it) is a duplicate and nothing is written. The
// caller holds the context lifecycle lock. Clears the folder from the context's
// dismissed list (a failure there is a warning). Raises no generation and wakes
// nothing: the companion tool's requests call it from inside the poller's cycle.
std::expected<AddTargetResult, std::string> add_target_inner(
    lib::App& app, const std::filesystem::path& targets_file, const std::filesystem::path& data_root,
    const std::optional<std::filesystem::path>& global_target_dir, std::string_view context, std::string_view path,
    std::optional<std::string> label, std::optional<TargetSource> source, std::vector<std::string> worktree_dirs);

// `add_target_inner` under the context lifecycle and conflict commit locks, after the
// context's folder in the data root was found; an add raises the generation, refreshes
// the watched roots and starts the target's first sync (`target_runs::start_first_sync`).
std::expected<AddTargetOutcomeDto, std::string> add_target(repository_access::RepositoryGuard repository,
                                                           lib::App& app, SyncRuntime runtime, Workspace workspace,
                                                           std::string context, std::string path,
                                                           std::optional<std::string> label,
                                                           std::optional<std::string> data_folder_path);

// Moves a target to `new_path` (re-probing its git kind, forgetting where its copies
// hung and dismissing the old folder, unless both name one location) and/or relabels
// it; with neither it saves the target as it is. Records "target_reconfigured".
std::expected<SyncTargetDto, std::string> reconfigure_target(repository_access::RepositoryGuard repository,
                                                             lib::App& app, SyncRuntime runtime, Workspace workspace,
                                                             std::string target_id,
                                                             std::optional<std::string> new_path,
                                                             std::optional<std::string> new_label);

// Pauses every stored target that `check_target_root` refuses beside the data clone at
// `data_root` (stored before that check existed), logging each; none is removed. The
// writer refuses such a root as well, so a resumed one still gets no copy.
void pause_targets_beside_clone(const std::filesystem::path& targets_file, const std::filesystem::path& data_root);

// Saves the target's pause flag, also when it had that value. Refuses "global-auto"
// and an unknown id.
std::expected<void, std::string> set_paused(lib::App& app, veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                            std::string_view target_id, bool paused);

// Sets the in-memory "Pause all sync" switch. Fails with "sync runtime lock poisoned".
std::expected<void, std::string> set_pause_all(veltrix_lib::sync::ManagedSyncRuntime& runtime, bool paused);

std::expected<std::monostate, std::string> pause_target(repository_access::RepositoryGuard repository, lib::App& app,
                                                        SyncRuntime runtime, std::string target_id);
// Refuses, before anything changes, a target whose folder `check_target_root` refuses
// beside the mounted clone, with its text.
std::expected<std::monostate, std::string> resume_target(repository_access::RepositoryGuard repository,
                                                         lib::App& app, SyncRuntime runtime, Workspace workspace,
                                                         std::string target_id);
std::expected<std::monostate, std::string> pause_all(repository_access::RepositoryGuard repository, lib::App& app,
                                                     SyncRuntime runtime);
std::expected<std::monostate, std::string> resume_all(repository_access::RepositoryGuard repository, lib::App& app,
                                                      SyncRuntime runtime);

// Only records "target_auto_added" for a target registered under `context`; any other id
// is refused as unknown.
std::expected<std::monostate, std::string> record_target_auto_added(repository_access::RepositoryGuard repository,
                                                                    lib::App& app, SyncRuntime runtime,
                                                                    std::string target_id, std::string context);

// What a removal saved: the target's context and root folder, the registry as written
// and the sync state without the target (committed, or not when that failed).
struct UnlinkedTarget {
  std::string context;
  std::string path;
  SyncTargetsBlob targets;
  veltrix::sync::SyncState state;
};

// Removes the target from the registry (its context's key goes with its last target)
// and its snapshots from the sync state, and with `dismiss` adds its folder to the
// context's dismissed list. The clone check and the state load come first and refuse
// the removal; a failed dismissal or state commit afterwards is a warning. Takes no
// lock of the registry and raises no generation.
std::expected<UnlinkedTarget, std::string> unlink_target(lib::App& app, const std::filesystem::path& targets_file,
                                                         const std::filesystem::path& state_file,
                                                         std::string_view target_id, bool dismiss);

struct RemovedTarget {
  std::string context;
  std::string path;
};

// `unlink_target` under the conflict commit lock and the runtime mutex, then one more
// generation, the runtime's records of the target purged, and each active conflict
// the target took part in re-issued without it or resolved. Failures after the unlink
// are warnings.
std::expected<RemovedTarget, std::string> remove_target_inner(lib::App& app,
                                                              veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                                              const std::filesystem::path& targets_file,
                                                              const std::filesystem::path& state_file,
                                                              std::string_view target_id, bool dismiss);

// Removes every target of `context` with the dismissal on, skipping one that went
// meanwhile; another failure stops the loop, keeping the removals made before it.
std::expected<void, std::string> remove_context_targets(lib::App& app,
                                                        veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                                        const std::filesystem::path& targets_file,
                                                        const std::filesystem::path& state_file,
                                                        std::string_view context);
// The context deletion's name for it.
inline constexpr auto* unlink_context_targets = &remove_context_targets;

// Removes one target under the context lifecycle lock, dismissing its folder while
// the context's folder exists, and refreshes the watched roots; never wakes the poller.
std::expected<std::monostate, std::string> remove_target(repository_access::RepositoryGuard repository,
                                                         lib::App& app, SyncRuntime runtime, Workspace workspace,
                                                         std::string target_id,
                                                         std::optional<std::string> data_folder_path);

// The state of each target of `context` (`targets`, in order) once a conflict on
// `artifact` ended: a participant's by its class (synced, conflict, else pending);
// otherwise synced when its saved state has a snapshot of the artifact, else
// never_synced.
std::vector<ipc::dto::sync::ResolvedTargetStateDto> resolved_target_states(
    const std::vector<PersistedTarget>& targets, std::string_view context, const ipc::dto::ArtifactIdDto& artifact,
    const std::vector<ipc::dto::sync::ConflictParticipant>& participants, const veltrix::sync::SyncState& state);

namespace testing {
// Sees "targets saved" inside the unlink (the runtime mutex held) and "unlinked" once
// the removal released the runtime mutex; empty in the application.
inline std::function<void(std::string_view step)> on_removal_step;
}  // namespace testing

}  // namespace veltrix_lib::commands::target
