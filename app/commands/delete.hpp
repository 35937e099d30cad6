#pragma once
// `delete`: one artifact leaves the data folder and the workspace, and every artifact
// left naming it is reported, never edited. A deployable's copies go with the next sync
// cycle under a delete approval; a whole context either cascades the same way or keeps
// its copies, its targets unlinked first. Removals open beneath the data root and follow
// no link.
//
// Lock order: the repository lease, the context lifecycle lock (a context only), the
// workspace mutex; the sync runtime mutex only for short spans, never with the workspace
// mutex; events are sent with no lock of ours held.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/ipc/dto/workspace.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"
#include "core/model/artifact_id.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::sync {
struct WithdrawalRecords;  // app/sync/withdrawal_records.hpp
}

namespace veltrix_lib::commands {

using ipc::dto::workspace::DeleteResult;

inline constexpr std::string_view kPullInProgress = "a git pull is in progress — try the delete again in a moment";

// Removes the artifact under the held workspace: refuses one the workspace does not
// know ("artifact not found: <path>"; a context folder on disk counts) and a file whose
// bytes changed since the workspace read it; collects its referrers, records the
// self-write, removes the file, the skill's folder or the context's folder, drops its
// memory-meta.yaml entries (failures ignored) and updates the workspace. A failed
// removal ("remove <path>: <error>") changes nothing else.
std::expected<DeleteResult, std::string> delete_from_data_folder(veltrix::workspace::Workspace& workspace,
                                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                                 const veltrix::model::ArtifactId& id);

// "<deletion error>; additionally failed to restore dismissed candidates: <restore error>".
std::string restore_failure_message(std::string_view deletion, std::string_view restore);

// What the road that keeps a context's copies hands back to the command.
struct KeptTeardown {
  std::expected<DeleteResult, std::string> result;
  std::vector<ipc::dto::sync_events::SyncEvent> events;  // to send after the lifecycle lock
  bool folder_removed = false;
  std::uint32_t count = 0;  // targets that kept their copies
  bool marked = false;      // the context went into `teardown_suppressed`
};

// The context delete that keeps the copies; the caller holds the lifecycle lock.
// Refuses while a pull-request write runs; marks the context as torn down, unlinks its
// targets (a failure unmarks it), settles its pending deletes and resolves its
// conflicts, takes its dismissed candidates and removes its folder (a failure gives the
// candidates back).
KeptTeardown delete_context_keeping_targets(lib::App& app, ManagedWorkspace& workspace,
                                            fs::self_writes::RecentSelfWrites& self_writes,
                                            sync::ManagedSyncRuntime& runtime,
                                            const std::filesystem::path& targets_path,
                                            const std::filesystem::path& state_path, std::string_view slug,
                                            const veltrix::model::ArtifactId& id);

// The `delete` command. `delete_from_targets` matters only for a context: true removes
// the folder and approves the withdrawal of every copy; false keeps them.
std::expected<DeleteResult, std::string> delete_artifact(repository_access::RepositoryGuard repository,
                                                         lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                         lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                         lib::State<sync::ManagedSyncRuntime> runtime,
                                                         ipc::dto::ArtifactIdDto id, bool delete_from_targets);

}  // namespace veltrix_lib::commands
