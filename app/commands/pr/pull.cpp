/*
 * Answers the pull commands by checking state in a coroutine, moving git and file work into a
 * blocking job under the command's repository lease, and turning the job's result into an answer.
 * Such a result has two layers: an outer error means the job itself broke off and is reworded by
 * `lib::panicked_text`, an inner one carries the work's own text. The locks of the workspace and
 * of the pull-request runtime are released before a coroutine suspends. The pull and the restore
 * of kept edits exclude each other through the runtime's write gate, and both finish their disk
 * work in `settle_disk`.
 */
#include "app/commands/pr/pull.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "app/commands/artifact_files.hpp"
#include "app/commands/save.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/pr/publishable.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/memory_rename.hpp"
#include "app/git/answer_cache.hpp"
#include "app/git/app_runner.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/log.hpp"
#include "app/pr/pull.hpp"
#include "app/pr/pull_context.hpp"
#include "app/pr/pull_kept.hpp"
#include "app/pr/pull_preview.hpp"
#include "app/pr/pull_support.hpp"
#include "app/pr/session_probe.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/workflow_types.hpp"
#include "app/watcher/notify.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::pull {
namespace {

namespace events = ipc::dto::pr_events;
using ipc::dto::pr::PrPullOutcomeDto;

// The mounted root under the workspace lock.
std::expected<std::filesystem::path, std::string> workspace_root(lib::App& app) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::unexpected(std::string("Workspace not managed"));
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // Returned as a copy, so callers go on with it after the lock is gone. The path may be empty,
  // which the preview takes as no mounted folder.
  return (*held)->root();
}

// The mounted workspace's version; none without one, while its lock is poisoned or
// while the watcher misses changes of one of its artifacts.
std::optional<std::uint64_t> workspace_version(lib::App& app) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::nullopt;
  auto held = workspace->lock();
  // While the watcher misses changes, the version can stay the same over artifacts that differ,
  // and an answer cached under it would be stale. With none, `pr_list_divergent_invalid_files`
  // computes afresh.
  if (!held || watcher::notify::watch_misses_artifacts(**held)) return std::nullopt;
  return (*held)->version();
}

// The post-pull work on disk: the legacy memories the pull brought in, then the reload
// (its failure only logged; skipped without a usable workspace).
std::vector<data_folder::memory_rename::MemoryMigrationRecord> settle_disk(
    lib::App& app, const std::filesystem::path& root, fs::self_writes::RecentSelfWrites& self_writes, bool migrate) {
  std::vector<data_folder::memory_rename::MemoryMigrationRecord> migrated;
  // Runs before the reload, so the workspace is read with the renamed files already in place.
  // Without `migrate` the returned list stays empty.
  if (migrate) migrated = data_folder::memory_rename::migrate_legacy_memories_for_pr(root, self_writes);
  // Marks the change as the application's own, which keeps the watcher from reloading for it; the
  // explicit reload below takes that place.
  self_writes.record(root);
  if (auto workspace = app.state<ManagedWorkspace>()) {
    if (auto held = workspace->lock()) {
      // The files on disk are settled by now, so a failure must not lose the migration records the
      // caller still has to report.
      if (auto reloaded = reload_workspace_locked(**held); !reloaded) {
        veltrix::platform::log_warn(kLogModule, "pr_pull_main: reload_workspace after pull failed: {}",
                                    reloaded.error());
      }
    }
  }
  return migrated;
}

// Conflict rows were named by the pipeline before the migration renamed files, so their paths are
// mapped to the new ones. With `a.md` -> `b.md` in `renamed`, a row for `a.md` becomes `b.md` and
// a row for `c.md` stays. Other outcomes are left as they are.
void rename_migrated(PrPullOutcomeDto& outcome, const std::map<std::string, std::string>& renamed) {
  auto* conflicts = std::get_if<PrPullOutcomeDto::MergeConflicts>(&outcome.value);
  if (conflicts == nullptr || renamed.empty()) return;
  for (auto& row : conflicts->files) {
    if (auto found = renamed.find(row.relative_path); found != renamed.end()) row.relative_path = found->second;
  }
}

}  // namespace

// The unnamed guard is not read in the body; holding it keeps the admission for the length of the
// call.
std::expected<ipc::dto::pr::PrBehindMainDto, std::string> pr_behind_main(
    repository_access::RepositoryGuard, lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime) {
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
  return (*held)->behind_main;
}

asio::awaitable<std::expected<ipc::dto::pr::PrBehindMainDto, std::string>> pr_check_for_updates(
    repository_access::RepositoryGuard repository, lib::App& app) {
  auto job = [&app] { return veltrix_lib::pr::fetch::fetch_and_signal(app); };
  auto measured = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // Comes before the test of `measured`, so a suspicion raised by the fetch is settled even when
  // the job broke off.
  co_await veltrix_lib::pr::session_probe::resolve_git_auth_suspect(app);
  if (!measured) co_return std::unexpected(lib::panicked_text("pr_check_for_updates", measured.error().message));
  co_return std::move(*measured);
}

asio::awaitable<std::expected<ipc::dto::pr::PrPullPreviewDto, std::string>> pr_pull_preview(
    repository_access::RepositoryGuard repository, lib::App& app) {
  auto root = workspace_root(app);
  if (!root) co_return std::unexpected(std::move(root.error()));
  if (root->empty() || !publishable::has_git_folder(*root)) co_return ipc::dto::pr::PrPullPreviewDto{};
  // Stays false when the runtime has recorded no fetch yet, so the first preview fetches.
  bool reuse = false;
  {
    // The block ends the runtime lock before the job is awaited; only `reuse` leaves it.
    auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
    if (!runtime) co_return std::unexpected(std::string("PrRuntime not managed"));
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
    const auto& r = **held;
    if (r.last_fetch_at) {
      // The cast drops fractions of a second: with the limit of 30, an age of 29.9 s counts as 29
      // and reuses the fetch, while 30.0 s fetches again.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(r.clock() - *r.last_fetch_at);
      reuse = age.count() < veltrix_lib::pr::pull_preview::kPreviewFetchReuseSecs;
    }
  }
  auto job = [&app, root = std::move(*root), reuse] {
    return veltrix_lib::pr::pull_preview::preview_work(app, veltrix_lib::git::app_git_runner(app), root, reuse);
  };
  auto previewed = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!previewed) co_return std::unexpected(lib::panicked_text("pr_pull_preview", previewed.error().message));
  // The outer layer was tested just above, so this is the preview work's own error, logged before
  // it is answered.
  if (!*previewed) co_return publishable::logged_failure("pr_pull_preview", std::move(previewed->error()));
  co_await veltrix_lib::pr::session_probe::resolve_git_auth_suspect(app);
  co_return std::move(*previewed);
}

// Two blocking jobs follow one another under the same lease and write hold: the pipeline, then the
// settling of the disk. The pipeline's result waits in `pulled` meanwhile, so the steps between
// the jobs and the answer also run after a pull that failed.
asio::awaitable<std::expected<PrPullOutcomeDto, std::string>> pr_pull_main(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::pr::PrPullMainSpec spec) {
  auto context = veltrix_lib::pr::prepare_pull_context(app);
  if (!context) co_return std::unexpected(std::move(context.error()));
  // Kept in an optional so that it can be released before the wake-ups at the end; the earlier
  // returns release it by destroying it.
  std::optional<veltrix_lib::pr::WriteHold> hold = veltrix_lib::pr::try_hold_write(*context->gate);
  if (!hold) co_return PrPullOutcomeDto{PrPullOutcomeDto::AlreadyRunning{}};
  if (auto signed_in = veltrix_lib::pr::ensure_signed_in(app); !signed_in) {
    co_return std::unexpected(std::move(signed_in.error()));
  }
  // Refused before the start, like a pull already running: no pull runs over kept edits.
  auto kept = veltrix_lib::pr::pull::unfinished_pull();
  // Three cases: an error is answered as one, a found set of kept edits is answered as the
  // outcome, and an empty optional lets the pull begin.
  if (!kept) co_return std::unexpected(std::move(kept.error()));
  if (*kept) co_return std::move(**kept);
  (void)veltrix_lib::pr::log::log_and_emit(app, events::PrEvent{events::PrPullStarted{}});

  // Both jobs capture their own copy of this path, so neither depends on `context`.
  const std::filesystem::path root = context->root;
  auto job = [&app, root, self_writes, spec = std::move(spec)] {
    return veltrix_lib::pr::pull::run_pull_main(app, veltrix_lib::git::app_git_runner(app), root, *self_writes,
                                                spec.decisions, spec.expected_origin_main);
  };
  auto ran = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!ran) co_return std::unexpected(lib::panicked_text("pull", ran.error().message));
  auto pulled = std::move(*ran);

  // `advanced_head` needs an outcome, so a pull that ended in an error counts as not advanced: no
  // event for a moved HEAD and no migration.
  const bool advanced = pulled && ipc::dto::pr::advanced_head(*pulled);
  if (advanced) (void)veltrix_lib::pr::log::log_and_emit(app, events::PrEvent{events::PrPullHeadAdvanced{}});
  // Named, not a temporary of the co_await expression: g++ 12 mishandles those.
  auto settle = [&app, root, self_writes, advanced] { return settle_disk(app, root, *self_writes, advanced); };
  auto settled = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(settle));
  // Stays empty when the settling job broke off; the conflict rows then keep the names the
  // pipeline gave them.
  std::vector<data_folder::memory_rename::MemoryMigrationRecord> migrated;
  if (settled) {
    migrated = std::move(*settled);
  } else {
    veltrix::platform::log_warn(kLogModule, "pr_pull_main: the post-pull reload failed: {}", settled.error().message);
  }
  data_folder::memory_rename::report_outcomes(app, migrated);
  // Published after the reload, and for a failed pull too, because `pulled` is only tested below.
  sync::workflow_types::publish_workflow_types(app);
  co_await veltrix_lib::pr::session_probe::resolve_git_auth_suspect(app);

  if (!pulled) {
    veltrix::platform::log_warn(kLogModule, "pr_pull_main failed: {}", pulled.error());
    co_return std::unexpected(std::move(pulled.error()));
  }
  PrPullOutcomeDto outcome = std::move(*pulled);
  // Must come before the terminal event is built from `outcome`, so that the event and the answer
  // both name the files as they are now on disk.
  rename_migrated(outcome, data_folder::memory_rename::sorted_outcome_paths(migrated));
  // Not all outcomes need to have a terminal event; without one nothing is sent and the wake-ups
  // below still follow.
  if (auto terminal = ipc::dto::pr::pull_terminal_event(outcome)) {
    // The files are written by now: a lost event must not turn them into an error.
    if (auto sent = veltrix_lib::pr::log::log_and_emit(app, std::move(*terminal)); !sent) {
      veltrix::platform::log_warn(kLogModule, "pr_pull_main: the terminal event was not sent: {}", sent.error());
    }
  }
  // Released first: a woken cycle that finds the hold taken defers and the wake-up is lost.
  hold.reset();
  // Independent of the wake-up below: an outcome other than `Synced` that moved HEAD, such as
  // merge conflicts, wakes just the pull-request poller.
  if (std::holds_alternative<PrPullOutcomeDto::Synced>(outcome.value)) sync::polling::wake_sync_cycle(app);
  // A pull that moved HEAD left the pull requests to be classified again; the wake-up it
  // gave meanwhile found the hold taken, and the next tick would be a whole period away.
  if (advanced) veltrix_lib::pr::session::wake_pr_poller(app);
  co_return outcome;
}

// Does not ask the write gate, so a hold taken elsewhere does not turn this question away.
std::expected<std::optional<ipc::dto::pr::PrKeptEditsDto>, std::string> pr_unfinished_pull(
    repository_access::RepositoryGuard) {
  return veltrix_lib::pr::pull::unfinished_kept_edits();
}

asio::awaitable<std::expected<ipc::dto::pr::PrKeptRestoreDto, std::string>> pr_restore_kept_edits(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes) {
  auto root = workspace_root(app);
  if (!root) co_return std::unexpected(std::move(root.error()));
  // Copied out under the runtime lock, so that the lock is free again before the gate is tried and
  // the job awaited.
  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
    if (!runtime) co_return std::unexpected(std::string("PrRuntime not managed"));
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(veltrix_lib::pr::kPrRuntimeLockPoisoned));
    gate = (*held)->write_gate;
  }
  // Lives until the coroutine ends, so no pull can start between the restore and the reload that
  // follows it.
  std::optional<veltrix_lib::pr::WriteHold> hold = veltrix_lib::pr::try_hold_write(*gate);
  if (!hold) co_return std::unexpected(std::string("A pull or a publication is running; try again when it ends."));
  auto job = [&app, root = *root, self_writes]() -> std::expected<ipc::dto::pr::PrKeptRestoreDto, std::string> {
    // Looked up inside the job, under the hold, so a pull cannot replace the set between finding
    // it and restoring it.
    auto kept = veltrix_lib::pr::pull::unfinished_kept_edits();
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (!*kept) return ipc::dto::pr::PrKeptRestoreDto{};
    const auto git = veltrix_lib::git::app_git_runner(app);
    auto restored = veltrix_lib::pr::pull::restore_kept_edits(git, root, *self_writes, (*kept)->folder);
    // Runs before `restored` is tested, because a restore that failed may already have written
    // files the workspace must read. `false` leaves out the migration, which belongs to a pull
    // that moved HEAD.
    settle_disk(app, root, *self_writes, false);
    if (!restored) return std::unexpected(std::move(restored.error()));
    // The conflicts are classified after `settle_disk`, when the workspace has taken in the
    // restored text.
    return ipc::dto::pr::PrKeptRestoreDto{
        std::move(restored->restored),
        veltrix_lib::pr::pull_support::classify_blocked_files(app, git, root, restored->conflicts)};
  };
  auto ran = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!ran) co_return std::unexpected(lib::panicked_text("pr_restore_kept_edits", ran.error().message));
  if (!*ran) veltrix::platform::log_warn(kLogModule, "pr_restore_kept_edits failed: {}", ran->error());
  co_return std::move(*ran);
}

// The workspace lock is held from the check of the expected time and text through the write, so no
// other holder of that lock can come between them.
std::expected<ipc::dto::SaveOutcome, std::string> pr_save_resolution(
    repository_access::RepositoryGuard, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string text,
    std::optional<double> expected_mtime_ms, std::optional<std::string> expected_disk_text) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  auto outcome = save_checked(**held, *self_writes, artifact_id_from_dto(id), std::move(text), expected_mtime_ms,
                              expected_disk_text, SaveRules::resolution);
  // A missing repository arrives as an outcome, not as an error. It is still answered unchanged,
  // after the boot state has been marked for recovery.
  if (outcome && std::holds_alternative<ipc::dto::SaveOutcome::RepoMissing>(outcome->value)) {
    data_folder::boot::mark_boot_recovery(app);
  }
  return outcome;
}

asio::awaitable<std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string>>
pr_list_divergent_invalid_files(repository_access::RepositoryGuard repository, lib::App& app) {
  auto root = workspace_root(app);
  if (!root) co_return std::unexpected(std::move(root.error()));
  auto job = [&app, root = std::move(*root)] {
    // Named once so that the cached and the uncached road run the same work.
    auto compute = [&] {
      // The listing is the one the publishing questions share.
      auto list_ahead = [&]() -> std::expected<std::vector<std::string>, std::string> {
        lib::State<ManagedWorkspace> workspace{app.state<ManagedWorkspace>()};
        // Without a managed workspace the shared listing cannot be asked, so the files ahead of
        // main are listed directly.
        if (!workspace.value) return publishable::files_ahead_of_main_impl(veltrix_lib::git::app_git_runner(app), root);
        return publishable::kept_files_ahead_of_main(app, workspace, root);
      };
      return veltrix_lib::pr::pull_support::divergent_invalid_files(app, veltrix_lib::git::app_git_runner(app), root,
                                                                    list_ahead);
    };
    // The rows' validity comes from the workspace as loaded, which a reload may change
    // after the tree's change was counted: its version is part of the question.
    const std::optional<std::uint64_t> version = workspace_version(app);
    // No version means no key that would notice a change, so the cache is neither read nor filled.
    if (!version) return compute();
    // Version 7 asks under `divergent_invalid_files@7`; a reload that raises it to 8 asks under
    // another name, so the rows judged by the older workspace are not answered again.
    return veltrix_lib::git::cached_answer(app.state<veltrix_lib::git::GitAnswerCache>().get(),
                                                   "divergent_invalid_files@" + std::to_string(*version), root,
                                                   compute);
  };
  auto rows = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!rows) co_return std::unexpected(lib::panicked_text("pr_list_divergent_invalid_files", rows.error().message));
  // An error of the listing itself, after the job's own failure was ruled out above; it is logged
  // under the command's name.
  if (!*rows) co_return publishable::logged_failure("pr_list_divergent_invalid_files", std::move(rows->error()));
  co_return std::move(**rows);
}

}  // namespace veltrix_lib::commands::pr::pull
