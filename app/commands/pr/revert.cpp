/*
 * Puts working files back to what main holds, by two roads. The batch and the single-path revert
 * run the revert engine with the git runner in a leased blocking job, while `revert_to_main` asks
 * the repository service for the file on `main` and writes the decoded text itself. Paths are
 * checked before anything is changed, and the commands reload the workspace themselves after a
 * write. The engine's deletions are passed to the sync engine as approvals, so that order matters:
 * files first, then reload, then approvals and wake-ups. Two further commands only read, to tell
 * whether origin's main resolves and which legacy memories it holds.
 */
#include "app/commands/pr/revert.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "app/commands/artifact_files.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/revisions.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client_context.hpp"
#include "app/pr/clone_files.hpp"
#include "app/pr/log.hpp"
#include "app/pr/pull_context.hpp"
#include "app/pr/repository_contents.hpp"
#include "app/pr/repository_recovery.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/revert.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/workflow_types.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::pr::revert {
namespace {

namespace engine = veltrix_lib::pr::revert;
namespace git = veltrix_lib::git;
namespace dto = ipc::dto::pr;
using veltrix_lib::pr::log::PrEvent;

constexpr const char* kLogModule = "veltrix_lib::commands::pr::revert";
constexpr std::string_view kNoDataFolder = "No data folder is mounted.";
// The error text of `revert_to_main` when the write gate is taken; the batch answers the same case
// as the outcome `AlreadyRunning`.
constexpr std::string_view kAlreadyRunning = "A repository operation is already running";
constexpr std::string_view kWorkflowTypeFile = "workflow-type.json";

// The mounted data folder's root, copied under the lock; empty when none is mounted.
std::expected<std::filesystem::path, std::string> workspace_root(ManagedWorkspace& workspace) {
  // The lock ends with this function, so callers hold a copy of the path and no lock when they
  // suspend.
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

// Self-writes keep the watcher from reloading, so the editor and the badges would show
// what the revert replaced.
std::expected<void, std::string> reload(lib::App& app) {
  // The full rescan, used where the changed paths are not known exactly: after a failed single
  // revert, after a failed skill folder in a batch, and after `revert_to_main`. The workspace
  // stays locked until it is done.
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::unexpected(std::string("Workspace not managed"));
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return reload_workspace_locked(**held);
}

// Only the paths a revert changed are read again: a full rescan stats every file of the
// folder.
std::expected<void, std::string> reload_changed(lib::App& app, std::span<const std::string> changed) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::unexpected(std::string("Workspace not managed"));
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // The prefix tells a failed re-read from a failed revert, since the single revert answers this
  // text as its own error.
  if (auto read = (*held)->reload_paths(changed); !read) {
    return std::unexpected("reload workspace: " + read.error().message());
  }
  return {};
}

// Rows of a single revert. `Noop` rows left the disk alone and are dropped; deleted paths stay in
// the list, so the workspace notices that they are gone. Wrote `a`, no-op `b`, deleted `c` gives
// `a` and `c`.
std::expected<void, std::string> reload_reverted(lib::App& app, const std::vector<git::RevertedPath>& rows) {
  std::vector<std::string> changed;
  for (const auto& row : rows) {
    if (row.kind != git::RevertKind::Noop) changed.push_back(row.path);
  }
  return reload_changed(app, changed);
}

// A skill folder that failed part way may have changed files its row does not name, so
// that batch rescans the folder.
std::expected<void, std::string> reload_reverted(lib::App& app, const std::vector<engine::RevertPathOutcome>& rows) {
  using R = engine::RevertPathResult;
  std::vector<std::string> changed;
  for (const auto& row : rows) {
    // A skipped row matches neither branch and adds nothing, as its path was left untouched.
    if (const auto* done = std::get_if<R::Done>(&row.result.value)) {
      if (done->kind != git::RevertKind::Noop) changed.push_back(row.path);
    } else if (std::holds_alternative<R::Failed>(row.result.value)) {
      // Returns from inside the loop: the rescan covers the paths collected so far and the rows
      // not yet looked at.
      if (git::skill_id_for_own_skill_md(row.path)) return reload(app);
      // A failed row outside a skill folder can only concern its own path, so reading that one
      // again is enough.
      changed.push_back(row.path);
    }
  }
  return reload_changed(app, changed);
}

// Accepts both separators, since `x\workflow-type.json` and `x/workflow-type.json` name the same
// file while the path helper is given the slashed form. Whether the folder part fits a context is
// left to that helper.
bool is_workflow_type_file(std::string_view path) {
  std::string slashed(path);
  std::ranges::replace(slashed, '\\', '/');
  return context_slug_of_sidecar_path(slashed, kWorkflowTypeFile).has_value();
}

// The exact sync approvals of the deleted rows; the poller is woken once they are in.
void note_reverted_paths(lib::App& app, const std::vector<git::RevertedPath>& rows) {
  // One approval is made for a pair of context and prefix from `upstream_target_layout`, not for a
  // row, so the list can be shorter or longer than `rows`.
  std::vector<sync::DeleteApproval> approvals;
  for (auto& [context, prefix] : git::upstream_target_layout(rows)) {
    approvals.push_back(sync::DeleteApproval{context, prefix, {}});
  }
  sync::polling::register_delete_approvals(app, std::move(approvals));
}

// Translates one engine row for the interface. A failed row with the message `x` gives the result
// `Failed` and the error `x`; a row that is done carries no error.
dto::RevertPathOutcomeDto outcome_dto(const engine::RevertPathOutcome& row) {
  using R = engine::RevertPathResult;
  dto::RevertPathOutcomeDto out{row.path, dto::RevertPathResultDto::Noop, std::nullopt};
  if (const auto* done = std::get_if<R::Done>(&row.result.value)) {
    // A kind without a case here would be answered as `Noop`, the value `out` starts with.
    switch (done->kind) {
      case git::RevertKind::Wrote: out.result = dto::RevertPathResultDto::Wrote; break;
      case git::RevertKind::Deleted: out.result = dto::RevertPathResultDto::Deleted; break;
      case git::RevertKind::Noop: out.result = dto::RevertPathResultDto::Noop; break;
    }
  } else if (const auto* failed = std::get_if<R::Failed>(&row.result.value)) {
    out.result = dto::RevertPathResultDto::Failed;
    out.error = failed->message;
  } else {
    // What is neither done nor failed is a deletion the engine skipped; it gets the engine's fixed
    // text, so the user sees a reason.
    out.result = dto::RevertPathResultDto::Skipped;
    out.error = std::string(engine::kSkippedDelete);
  }
  return out;
}

// One failed or skipped row makes this false, and the batch then registers no approvals at all,
// not even for the rows it did delete.
bool every_row_done(const std::vector<engine::RevertPathOutcome>& rows) {
  return std::ranges::all_of(
      rows, [](const auto& row) { return std::holds_alternative<engine::RevertPathResult::Done>(row.result.value); });
}

// Narrows the batch's rows to the row type `note_reverted_paths` takes, leaving out written and
// unchanged files, which need no approval.
std::vector<git::RevertedPath> deleted_rows(const std::vector<engine::RevertPathOutcome>& rows) {
  std::vector<git::RevertedPath> deleted;
  for (const auto& row : rows) {
    const auto* done = std::get_if<engine::RevertPathResult::Done>(&row.result.value);
    if (done && done->kind == git::RevertKind::Deleted) deleted.push_back({row.path, done->kind});
  }
  return deleted;
}

// Used once files may have been changed: a lost event is logged under the command's name and the
// command's answer stays as it is.
void log_event(lib::App& app, std::string_view command, PrEvent event) {
  if (auto sent = veltrix_lib::pr::log::log_and_emit(app, std::move(event)); !sent) {
    veltrix::platform::log_warn(kLogModule, "{}: sending the event failed: {}", command, sent.error());
  }
}

// Only base64 is decoded; the service answers a file above its inline limit with another
// encoding and no content, which must never replace the working file.
std::expected<std::string, std::string> decoded_content(const veltrix_lib::pr::client::GhContentsFileWithBody& file) {
  if (file.encoding != "base64") return std::unexpected(std::string("Invalid repository response"));
  // The service wraps the text in lines.
  auto bytes = veltrix_lib::pr::repository_recovery::decode_contents(file.content);
  // A decoding failure gives no bytes at all, so a partly decoded text cannot reach the working
  // file.
  if (!bytes) return std::unexpected(std::string("base64 decode failed: Invalid input"));
  return std::move(*bytes);
}

}  // namespace

// The checks run from cheap to binding: paths, then the write hold, then the sign-in. After the
// job the order is reload, catalog, approvals, release of the hold, wake-up, event. The answer has
// one row for a row of the engine, in the same order.
asio::awaitable<std::expected<dto::RevertBatchOutcomeDto, std::string>> pr_revert_to_main_batch(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<std::string> paths) {
  // Answered before any state is asked for, so an empty request succeeds even without a mounted
  // folder or a sign-in.
  if (paths.empty()) co_return dto::RevertBatchOutcomeDto{dto::RevertBatchOutcomeDto::Completed{}};
  auto context = veltrix_lib::pr::prepare_pull_context(app);
  if (!context) co_return std::unexpected(std::move(context.error()));
  if (context->root.empty()) co_return std::unexpected(std::string(kNoDataFolder));
  // The single revert's rule for every path, before the gate, git or a log row.
  for (const std::string& path : paths) {
    // One bad path refuses the whole request: with three paths of which the last is invalid, the
    // first two are not reverted either.
    if (auto checked = git::git_repo_path(context->root, path); !checked) co_return std::unexpected(std::move(checked.error()));
  }
  // Held through the job, the reload and the approvals; the early returns below release it by
  // leaving the coroutine.
  std::optional<veltrix_lib::pr::WriteHold> writing = veltrix_lib::pr::try_hold_write(*context->gate);
  if (!writing) co_return dto::RevertBatchOutcomeDto{dto::RevertBatchOutcomeDto::AlreadyRunning{}};
  if (auto signed_in = veltrix_lib::pr::ensure_signed_in(app); !signed_in) {
    co_return std::unexpected(std::move(signed_in.error()));
  }

  // The job owns copies of the root, the paths and the runner, and shares only the record of
  // self-writes.
  auto job = [root = context->root, self_writes = self_writes.value, paths = std::move(paths),
              git = git::app_git_runner(app)] { return engine::run_revert_batch(git, root, *self_writes, paths);
  };
  auto finished = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!finished) co_return std::unexpected(lib::panicked_text("revert", finished.error().message));
  // A refused batch and an unresolved main touched nothing.
  if (!*finished) co_return std::unexpected(std::move(finished->error()));
  // A missing main is an outcome the interface can explain, unlike the error text above.
  if (std::holds_alternative<engine::OriginMainUnresolved>(**finished)) {
    co_return dto::RevertBatchOutcomeDto{dto::RevertBatchOutcomeDto::OriginMainUnresolved{}};
  }
  // Refers into `finished`, which must therefore stay in place until the outcomes have been built
  // from it.
  const auto& rows = std::get<std::vector<engine::RevertPathOutcome>>(**finished);
  // Only a warning: the files are reverted already, and an error here would hide the outcomes of
  // the rows.
  if (auto reloaded = reload_reverted(app, rows); !reloaded) {
    veltrix::platform::log_warn(kLogModule, "pr_revert_to_main_batch: reload_workspace failed: {}", reloaded.error());
  }

  // Looks at the paths alone and not at the results, so a failed or unchanged workflow-type file
  // also leads to a fresh catalog.
  if (std::ranges::any_of(rows, [](const auto& row) { return is_workflow_type_file(row.path); })) {
    sync::workflow_types::publish_workflow_types(app);
  }
  // A partly failed batch leaves its deletions to the sync engine's road for deletions
  // made outside.
  if (every_row_done(rows)) note_reverted_paths(app, deleted_rows(rows));
  // A cycle woken while the gate is held returns early, so the wake-up that counts comes
  // after the release.
  writing.reset();
  sync::polling::wake_sync_cycle(app);

  dto::RevertBatchOutcomeDto::Completed completed;
  for (const auto& row : rows) completed.outcomes.push_back(outcome_dto(row));
  dto::RevertBatchOutcomeDto outcome{std::move(completed)};
  // Comes after the release and the wake-up and is built from the finished outcome. An outcome
  // without an event sends nothing.
  if (auto event = dto::revert_batch_event(outcome)) log_event(app, "pr_revert_to_main_batch", std::move(*event));
  co_return outcome;
}

// One requested path can give several rows, so the reload and the approvals work on the engine's
// rows and only the catalog test looks at `path`.
asio::awaitable<std::expected<std::monostate, std::string>> pr_revert_file_to_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string path) {
  auto root = workspace_root(*workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  if (root->empty()) co_return std::unexpected(std::string(kNoDataFolder));
  if (auto checked = git::git_repo_path(*root, path); !checked) co_return std::unexpected(std::move(checked.error()));

  // `path` is copied and not moved, because the catalog test after the job still reads it.
  auto job = [root = *root, self_writes = self_writes.value, path, git = git::app_git_runner(app)] {
    return engine::run_single_revert(git, root, *self_writes, path);
  };
  auto finished = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!finished) co_return std::unexpected(lib::panicked_text("revert", finished.error().message));
  if (!*finished) {
    // What the failed revert changed already is shown as it is on disk.
    if (auto reloaded = reload(app); !reloaded) {
      veltrix::platform::log_warn(kLogModule, "pr_revert_file_to_main: reload_workspace failed: {}", reloaded.error());
    }
    co_return std::unexpected(std::move(finished->error()));
  }
  // Here a failed reload is the command's error, unlike in the batch. The files are reverted by
  // then, so this error does not mean that the disk is unchanged.
  if (auto reloaded = reload_reverted(app, **finished); !reloaded) {
    co_return std::unexpected(std::move(reloaded.error()));
  }
  if (is_workflow_type_file(path)) sync::workflow_types::publish_workflow_types(app);
  note_reverted_paths(app, **finished);
  co_return std::monostate{};
}

// Keeps three answers apart: true when origin's main names a commit, false when it does not or no
// folder is mounted, and an error when git itself failed.
asio::awaitable<std::expected<bool, std::string>> pr_origin_main_resolves(repository_access::RepositoryGuard repository,
                                                                          lib::App& app,
                                                                          lib::State<ManagedWorkspace> workspace) {
  auto root = workspace_root(*workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  if (root->empty()) co_return false;
  auto job = [root = *root, git = git::app_git_runner(app)] { return git::origin_main_commit(git, root); };
  auto finished = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!finished) co_return std::unexpected(lib::panicked_text("origin-main probe", finished.error().message));
  if (!*finished) co_return std::unexpected(std::move(finished->error().message));
  // `value()` opens the git result, and `has_value()` then asks the optional commit inside it.
  // Asking the outer layer would answer true whenever git ran without an error.
  co_return finished->value().has_value();
}

asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> pr_legacy_memories_on_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  auto root = workspace_root(*workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  // No mounted folder means nothing to list, not a failure.
  if (root->empty()) co_return std::vector<ipc::dto::ArtifactIdDto>{};
  auto job = [root = *root, git = git::app_git_runner(app)] { return engine::list_legacy_memories(git, root); };
  auto finished = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!finished) co_return std::unexpected(lib::panicked_text("legacy memories probe", finished.error().message));
  if (!*finished) co_return std::unexpected(std::move(finished->error()));
  std::vector<ipc::dto::ArtifactIdDto> ids;
  for (const auto& id : **finished) ids.push_back(artifact_id_to_dto(id));
  co_return ids;
}

// Reverts one artifact to the text the service holds on `main`. All that can be refused locally is
// refused before the first request, and the file is written only after the answer was fetched and
// decoded, so an error up to the write leaves the working file as it was.
asio::awaitable<std::expected<std::monostate, std::string>> revert_to_main(repository_access::RepositoryGuard repository,
                                                                 lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                                 lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                                                 ipc::dto::ArtifactIdDto artifact_id) {
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) co_return std::unexpected(std::string(veltrix_lib::pr::kPrStateUnavailable));
  // Copied under the runtime lock, which must be free again before the token is asked of the same
  // runtime and before the requests suspend.
  veltrix_lib::pr::WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(veltrix_lib::pr::kPrStateUnavailable));
    gate = (*held)->write_gate;
  }
  // Held to the end, so logout and a repository change wait for a started revert.
  std::optional<veltrix_lib::pr::WriteHold> writing = veltrix_lib::pr::try_hold_write(*gate);
  if (!writing) co_return std::unexpected(std::string(kAlreadyRunning));
  if (auto signed_in = veltrix_lib::pr::ensure_signed_in(app); !signed_in) {
    co_return std::unexpected(std::move(signed_in.error()));
  }
  auto root = workspace_root(*workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  if (root->empty()) co_return std::unexpected(std::string(kNoDataFolder));

  // The id came from outside: its path is checked before any request.
  const veltrix::model::ArtifactId id = artifact_id_from_dto(artifact_id);
  // Two checks for two uses: this one tests the artifact's place on disk, the one below tests the
  // slashed path that goes into the request and the write.
  if (auto checked = id.checked_disk_path(*root); !checked) co_return std::unexpected(std::move(checked.error()));
  std::string path = id.relative_path();
  // The service and git name files with forward slashes, so `a\b.md` becomes `a/b.md`.
  std::ranges::replace(path, '\\', '/');
  if (auto checked = git::git_repo_path(*root, path); !checked) co_return std::unexpected(std::move(checked.error()));

  auto context = session_token_for_command(app, *runtime);
  if (!context) co_return std::unexpected(std::move(context.error()));
  // Taken right after the token with no suspension between them, so a token refused later is
  // charged to the session it came from and not to one that began during the requests.
  auto stamp = veltrix_lib::pr::session_stamp(app);
  if (!stamp) co_return std::unexpected(std::move(stamp.error()));
  // Copied out because the second request needs them after parts of `context` have been moved into
  // the input below.
  const std::string owner = context->origin.owner;
  const std::string repo = context->origin.repo;
  veltrix_lib::pr::repository::ResolutionInput input{.api_base = std::move(context->api_base),
                                                     .token = std::move(context->token),
                                                     .expected_origin = dto::repo_origin_dto(context->origin),
                                                     .clone_dir = commands::mounted_workspace_root(app),
                                                     .lease = repository.lease,
                                                     .git = git::app_git_runner(app),
                                                     .network = lib::placed_test_network(app)};
  // Resolved before the content is asked for: the request below goes through `provider`, and a
  // failure here ends the command with the wording meant for the interface.
  auto provider = co_await veltrix_lib::pr::repository::resolve_repository(app, std::move(input));
  if (!provider) co_return std::unexpected(veltrix_lib::pr::client::interface_text(provider.error()));

  // Reads the branch on the service and not the local origin/main, so the text does not depend on
  // when the clone last fetched.
  auto file = co_await veltrix_lib::pr::repository::get_contents_at_ref(app, repository.lease, *provider, owner, repo,
                                                                        path, "main");
  if (!file) {
    // For a refused token this marks the session's authentication invalid, once; the
    // answer leaves the server's text out.
    (void)veltrix_lib::pr::session::gh_err_to_string(app, stamp->session_epoch, stamp->status_generation,
                                                     file.error());
    co_return std::unexpected(veltrix_lib::pr::client::interface_text(file.error()));
  }
  auto bytes = decoded_content(*file);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  // The first change to the disk. `*root` was read before the two requests; the hold taken above
  // makes a repository change wait, so the path still belongs to the mounted repository. The write
  // is given the self-writes, which is why the reload below is explicit.
  auto written = git::write_repo_file(*self_writes, *root, path, *bytes);
  if (!written) co_return std::unexpected(std::move(written.error()));

  // Before the event, so an interface that re-reads on it gets the reverted text. The file
  // is written: a failed send is only logged, a failed reload still sends.
  auto reloaded = reload(app);
  // The identifier is moved here, as its last use.
  log_event(app, "revert_to_main", PrEvent{ipc::dto::pr_events::PrConflictResolved{std::move(artifact_id)}});
  if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
  co_return std::monostate{};
}

}  // namespace veltrix_lib::commands::pr::revert
