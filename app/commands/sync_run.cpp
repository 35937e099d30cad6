/*
 * Reports what is synced, runs one target on request and pushes a single artifact. The two queries
 * combine the stored sync state with what the runtime holds in memory or with the list of active
 * targets. The two actions check their request first, copy the paths they need out from under the
 * mutexes, and then run the disk work on a blocking worker that carries the repository lease. A
 * target run is followed by a fresh look at the target's standing, from which much of the answer
 * is built.
 */
#include "app/commands/sync_run.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/repository_context.hpp"
#include "app/repository/access.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target_run.hpp"
#include "app/sync/target_runs.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::commands::sync {
namespace {

namespace engine = veltrix_lib::sync;
using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;

// Hands out shared ownership, so the state stays alive as long as the caller keeps the pointer. A
// state that was never placed is a programming error and throws instead of answering a text.
template <class T>
std::shared_ptr<T> managed(lib::App& app) {
  std::shared_ptr<T> state = app.state<T>();
  if (!state) throw std::logic_error("the managed state " + std::string(lib::state_key<T>) + " was never placed");
  return state;
}

// Copies the root and lets go of the workspace lock on return, so no caller holds it during a run.
std::expected<std::filesystem::path, std::string> data_root_of(ManagedWorkspace& workspace) {
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

}  // namespace

std::expected<std::vector<SyncStatusDto>, std::string> sync_status(
    repository_access::RepositoryGuard, lib::App& app, lib::State<engine::ManagedSyncRuntime> runtime,
    std::optional<std::string> context) {
  auto state = engine::SyncRuntime::load_state(app, *runtime);
  if (!state) return std::unexpected(std::move(state.error()));
  std::vector<SyncStatusDto> rows;
  std::set<std::pair<std::string, ArtifactId>> seen;
  for (const auto& [slug, entry] : state->contexts) {
    if (context && slug != *context) continue;
    for (const auto& [target_id, target] : entry.targets) {
      for (const auto& [key, snapshot] : target.iter_snapshots()) {
        // A snapshot is kept per file, a row per artifact: a skill with three files on one target
        // gives one row, as `seen` refuses the second and third. Keys that classify as no artifact
        // are skipped.
        auto artifact = engine::scan::classify_source_path(slug, *key);
        if (!artifact || !seen.emplace(target_id, *artifact).second) continue;
        rows.push_back({target_id, artifact_id_to_dto(*artifact), ipc::dto::sync::SyncFileStateDto::Synced, true});
      }
    }
  }
  // The stored state only yields Synced rows. The outcomes held in memory are applied last, to the
  // finished list, under the current repository token and the same context filter.
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(engine::kSyncRuntimePoisoned));
  (*held)->clone.outcomes.for_context(repository_context::current_token(app), context, rows);
  return rows;
}

std::expected<std::vector<std::string>, std::string> list_synced_files(
    repository_access::RepositoryGuard, lib::App& app, lib::State<engine::ManagedSyncRuntime> runtime,
    std::string context) {
  std::filesystem::path targets_path;
  std::optional<std::filesystem::path> home;
  {
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(engine::kSyncRuntimePoisoned));
    targets_path = (*held)->targets_path;
    home = (*held)->home;
  }
  // Reads the target list from disk, hence the copies made above and the mutex already released.
  auto active = engine::apply::list_active_targets(targets_path, context, home);
  if (!active) return std::unexpected(std::move(active.error()));
  std::map<std::string, std::filesystem::path> roots;
  for (const engine::apply::ActiveTarget& target : *active) roots.emplace(target.id, target.root);

  auto state = engine::SyncRuntime::load_state(app, *runtime);
  if (!state) return std::unexpected(std::move(state.error()));
  std::vector<std::string> paths;
  const auto entry = state->contexts.find(context);
  if (entry == state->contexts.end()) return paths;
  for (const auto& [target_id, target] : entry->second.targets) {
    const auto root = roots.find(target_id);
    // The state can still hold a target that is no longer active. It has no root to build a path
    // from, so its files are left out.
    if (root == roots.end()) continue;
    for (const auto& [key, snapshot] : target.iter_snapshots()) {
      // Snapshot keys are relative to the context, while the mapping wants a data-relative path:
      // for context "work", "skills/a/SKILL.md" becomes "contexts/work/skills/a/SKILL.md". Keys
      // the native layout does not map are dropped.
      const auto mapping = engine::map_for_push(engine::Provider::claude, "contexts/" + context + "/" + *key);
      if (mapping) paths.push_back((root->second / mapping->target_relative).string());
    }
  }
  // Two targets may share a root and so list the same path twice. The sort must come first, since
  // `unique` drops only neighbouring duplicates.
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Turns a target id into its context, root, worktree folders and label. An id found nowhere is an
// error, never an empty result.
std::expected<ResolvedSyncTarget, std::string> resolve_sync_target(engine::ManagedSyncRuntime& runtime,
                                                                   std::string_view target_id) {
  std::filesystem::path targets_path;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(engine::kSyncRuntimePoisoned));
    // The automatic target is answered from the home folder without reading the registry. It has
    // no label, so the caller shows its path instead.
    if (target_id == engine::apply::kGlobalAutoTarget) {
      if (!(*held)->home) return std::unexpected(std::string("the global auto-target is unavailable on this machine"));
      return ResolvedSyncTarget{"global", *(*held)->home, {}, std::nullopt};
    }
    targets_path = (*held)->targets_path;
  }
  auto registry = engine::storage::load_targets(targets_path);
  if (!registry) return std::unexpected(std::move(registry.error()));
  for (const auto& [slug, targets] : registry->by_context) {
    // Ids are searched across all contexts and the first match wins; the slug it was found under
    // becomes the target's context.
    for (const engine::PersistedTarget& target : targets) {
      if (target.id == target_id) return ResolvedSyncTarget{slug, target.path, target.worktree_dirs, engine::shown_label(target).label};
    }
  }
  return std::unexpected("unknown target id `" + std::string(target_id) + "`");
}

// Refused and failed parts appear only above zero: target "work" with 1 written, 12 in place, 0
// refused and 2 failed gives "Synced work: 1 copy written, 12 in place, 2 copies failed".
std::string sync_report_summary(std::string_view target, std::uint64_t written, std::uint64_t in_place,
                                std::size_t refused, std::size_t failed) {
  const auto counted = [](std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  std::string summary = "Synced " + std::string(target) + ": " + counted(written, "copy", "copies") +
                        " written, " + std::to_string(in_place) + " in place";
  if (refused > 0) summary += ", " + counted(refused, "source", "sources") + " not deployable";
  if (failed > 0) summary += ", " + counted(failed, "copy", "copies") + " failed";
  return summary;
}

// Checks the pause, resolves the target, runs it or joins its running run, then measures the
// standing for the answer. The steps after the run happen only if it returned a report; each error
// before that ends the command.
asio::awaitable<std::expected<ipc::dto::sync::SyncTargetReportDto, std::string>> sync_target(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string target_id) {
  const std::shared_ptr<engine::ManagedSyncRuntime> runtime = managed<engine::ManagedSyncRuntime>(app);
  {
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(engine::kSyncRuntimePoisoned));
    // Tested before the target is resolved, so while everything is paused even an unknown id
    // answers the pause text.
    if ((*held)->paused_all) co_return std::unexpected(std::string(kPausedAll));
  }
  auto resolved = resolve_sync_target(*runtime, target_id);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const std::string shown = resolved->label && !resolved->label->empty() ? *resolved->label : resolved->root.string();
  auto data_root = data_root_of(*workspace);
  if (!data_root) co_return std::unexpected(std::move(data_root.error()));

  // The job below takes `data_root` and `resolved` by move, yet the standing and the wake-up still
  // need these two values afterwards.
  const std::filesystem::path data_root_copy = *data_root;
  const std::string target_context = resolved->context;
  auto runs = engine::target_runs::runs_of(*runtime);
  if (!runs) co_return std::unexpected(std::move(runs.error()));
  // A request while the target's run is in flight answers that run's result.
  auto job = [&app, runtime, runs = std::move(*runs), data_root = std::move(*data_root), target_id,
              target = std::move(*resolved)] {
    const auto self_writes = managed<fs::self_writes::RecentSelfWrites>(app);
    // Runs are keyed by target id, so only requests for the same target join each other.
    return runs->run_or_join(target_id, [&] {
      return engine::target_run::sync_target_once(app, *runtime, data_root, target.context, target_id, target.root,
                                                  *self_writes, target.worktree_dirs);
    });
  };
  auto ran = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // Two levels of failure: the job itself broke down, which gets a prefix, or the run answered an
  // error, which passes on unchanged below.
  if (!ran) co_return std::unexpected("sync task failed: " + ran.error().message);
  if (!*ran) co_return std::unexpected(std::move(ran->error()));
  // Before the notice nothing ran, so no first sync is reported.
  engine::target_run::RunReport report = std::move(**ran);
  // A run that ended early or failed on some copy is not logged as the target's first sync; a
  // later complete run can still be.
  if (report.end == engine::target_run::RunEnd::completed && report.failed.empty()) {
    engine::SyncRuntime::log_once_per_target(app, *runtime, target_id);
  }
  // The run touched its own target alone: only its context's kept look goes.
  engine::polling::wake_sync_cycle_after_run(app, target_context);
  // The whole standing, whether this call wrote, joined a run or found nothing to do.
  auto standing = engine::target_run::target_standing(app, *runtime, data_root_copy, target_context, target_id,
                                                      report.refusals ? &*report.refusals : nullptr);
  if (!standing) co_return std::unexpected(std::move(standing.error()));
  // The order of the fields matters: braced initializers are evaluated left to right, so the
  // summary reads the sizes of `not_deployable` and `failed` before the last two fields move those
  // lists away.
  ipc::dto::sync::SyncTargetReportDto answer{
      sync_report_summary(shown, report.copies_written, standing->copies_in_place, standing->not_deployable.size(),
                          report.failed.size()),
      static_cast<std::uint32_t>(report.copies_written), static_cast<std::uint32_t>(standing->copies_in_place),
      std::move(standing->not_deployable), std::move(report.failed)};
  co_return answer;
}

asio::awaitable<std::expected<std::monostate, std::string>> sync_push_artifact(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto id) {
  const ArtifactId artifact = artifact_id_from_dto(id);
  bool deployable = false;
  // The first group of kinds is not copied to targets; a kind missing from both groups would also
  // count as not deployable.
  switch (artifact.kind()) {
    case ArtifactKind::Content:
    case ArtifactKind::Prompt:
    case ArtifactKind::Flow:
    case ArtifactKind::Context:
      break;
    case ArtifactKind::Skill:
    case ArtifactKind::Command:
    case ArtifactKind::Agent:
    case ArtifactKind::Memory:
      deployable = true;
      break;
  }
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
    // Only a checked identity becomes a key: a memory sub-path "../x" must not.
    if (deployable) {
      if (auto checked = artifact.checked_disk_path(data_root); !checked) {
        co_return std::unexpected(std::move(checked.error()));
      }
    }
    // An id the workspace does not hold was never saved: there is nothing to push.
    if (!(*held)->get_entry(artifact) && !(*held)->is_non_utf8(artifact)) {
      co_return std::unexpected("artifact not found: " + artifact.relative_path());
    }
  }
  // Placed after the lookup on purpose: an unknown prompt fails as not found, while a known one
  // succeeds without a push.
  if (!deployable) co_return std::monostate{};
  // The job owns the root and the id, so the workspace lock is not held during the push; only
  // `app` is borrowed and must outlive the job.
  auto job = [&app, data_root = std::move(data_root), artifact] {
    const auto runtime = managed<engine::ManagedSyncRuntime>(app);
    return engine::apply::push_file(app, *runtime, data_root, artifact, artifact.relative_path());
  };
  auto ran = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!ran) co_return std::unexpected("push task failed: " + ran.error().message);
  if (!*ran) co_return std::unexpected(std::move(ran->error()));
  co_return std::monostate{};
}

}  // namespace veltrix_lib::commands::sync
