#pragma once
// The sync status commands and the on-demand sync: the per-pair status the indicators
// start from, the copies a context's active targets hold, the run of one target
// ("Sync now") and the push of a freshly saved deployable. The status bodies copy
// what they need under the sync runtime's mutex and read files after releasing it;
// the run and the push work on a blocking worker holding the command's lease.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::commands::sync {

using ipc::dto::sync::SyncStatusDto;

// One row per (target, artifact) of the recorded snapshots (native and pointer copies;
// a skill's files give one row), contexts and targets ascending, `context` only when
// given, each with its copy in place; then the outcome table overrides a pair's state
// (failed when any of its copies failed) and adds the pairs it alone knows, with none in
// place. Fails with the state load's texts
// or "sync runtime lock poisoned".
std::expected<std::vector<SyncStatusDto>, std::string> sync_status(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<veltrix_lib::sync::ManagedSyncRuntime> runtime, std::optional<std::string> context);

// The absolute paths of the native copies the state records in the context's active
// targets (for "global" under `<home>/.claude/`), ascending, each once; paused targets
// give none. Fails with the registry's and the state load's texts or "sync runtime
// lock poisoned".
std::expected<std::vector<std::string>, std::string> list_synced_files(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<veltrix_lib::sync::ManagedSyncRuntime> runtime, std::string context);

struct ResolvedSyncTarget {
  std::string context;
  std::filesystem::path root;  // the home folder for "global-auto"
  std::vector<std::string> worktree_dirs;
  std::optional<std::string> label;
};

// The context, root and worktree folders of `target_id`, paused or not: "global" at the
// home folder for "global-auto", else the first stored target with that id (contexts
// ascending, lists in order). Fails with "sync runtime lock poisoned", "the global
// auto-target is unavailable on this machine", the registry's texts or "unknown target
// id `<id>`".
std::expected<ResolvedSyncTarget, std::string> resolve_sync_target(veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                                                   std::string_view target_id);

// The report's summary: "Synced <target>: <n> copies written, <p> in place" (one: "1
// copy written"), with ", <m> sources not deployable" (one: "1 source not deployable")
// when some are refused and ", <f> copies failed" (one: "1 copy failed") when some
// failed; the target is named by its label, else its path.
std::string sync_report_summary(std::string_view target, std::uint64_t written, std::uint64_t in_place,
                                std::size_t refused, std::size_t failed);

inline constexpr std::string_view kPausedAll = "Sync is paused for every target; resume it to sync this target";

// Runs `sync::target_run::sync_target_once` for the target as its run (a request while
// another run of the target is in flight answers that run's result, see
// app/sync/target_runs.hpp), refused with `kPausedAll` while "Pause all" holds; after a
// run that did its
// work, reports the target's first sync once, and after any success wakes the poller.
// Answers what the run did, refused sources included. Fails with `kPausedAll`, the
// resolution's and the run's texts, "workspace lock poisoned", "sync task failed: <what>" or "sync
// runtime lock poisoned" at the wake-up.
asio::awaitable<std::expected<ipc::dto::sync::SyncTargetReportDto, std::string>> sync_target(repository_access::RepositoryGuard repository,
                                                                        lib::App& app,
                                                                        lib::State<ManagedWorkspace> workspace,
                                                                        std::string target_id);

// Pushes a saved skill, command, agent or memory with `sync::apply::push_file`; the
// other kinds answer at once. Fails with "artifact not found: <its path>" for an id the
// workspace does not hold, "workspace lock poisoned", "artifact path escapes the data
// folder: …", the push's texts or "push task failed: <what>".
asio::awaitable<std::expected<std::monostate, std::string>> sync_push_artifact(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto id);

}  // namespace veltrix_lib::commands::sync
