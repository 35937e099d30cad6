/*
 * Finds folders under the user's home that match the registered origins of the contexts, and
 * offers those that are neither configured nor dismissed. Both listing commands go through
 * `discover`, which has `scan_without_lease` read the registry under the repository lease, walk
 * the disk with no lease held and then ask for admission again with the token taken at the start.
 * Only after that are the targets and dismissals loaded and the candidates filtered, so the answer
 * reflects what changed during the walk. Validating one path and dismissing one candidate are
 * separate commands that keep their lease throughout. The targets file is shared by the scan,
 * which reads it, and the dismissal, which writes to it.
 */
#include "app/commands/target_scan.hpp"

#include <set>

#include "app/side_files/origins.hpp"
#include "app/sync/registry.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/fs/path_identity.hpp"
#include "app/lib/repository_context.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/log.hpp"
#include "app/sync/storage.hpp"
#include "core/model/identifiers.hpp"
#include "core/origin_credentials.hpp"

namespace veltrix_lib::commands::target_scan {
namespace {

namespace kinds = ipc::dto::sync_events;
namespace storage = veltrix_lib::sync::storage;
using ipc::dto::providers::OriginsDiagnosticKindDto;
using path_identity::paths_refer_to_same_location;
using veltrix_lib::sync::DismissedBlob;
using veltrix_lib::sync::SyncTargetsBlob;

// Prefixes for a worker task that did not run to its end; the task's own message is appended,
// hence the trailing colon and space. An error that a finished task returns is passed on without a
// prefix, so the two cases can be told apart in the text. The registry read and the walk share
// this one.
constexpr std::string_view kScanFailed = "scan task did not complete: ";
constexpr std::string_view kValidateFailed = "validate task did not complete: ";

// For failures that carry only a text. A refused admission after the walk is built with
// `TokenAdmissionError::refused` instead, so that callers can tell it from an ordinary error;
// don't route that case through here.
std::unexpected<TokenAdmissionError> failure(std::string text) {
  return std::unexpected(TokenAdmissionError::text(std::move(text)));
}

// Does nothing unless a test has set the hook. The hook runs on the worker thread of the task that
// reports the step, not on the event loop. "walked" comes while no lease is held and before
// admission is asked for again, "validating" while the lease is still held.
void step(std::string_view name) {
  if (testing::on_step) testing::on_step(name);
}

// The walk's one root: the home folder the runtime knows (the parent of its global
// target folder), never "/", which would walk other users' folders and mounted devices.
std::vector<std::filesystem::path> walk_roots(const target::RuntimeHandles& handles) {
  // With no global target folder known there is no root at all, instead of a fallback to some
  // other folder. With a global folder of `/home/u/.claude` the one root is `/home/u`.
  if (!handles.global_target_dir) return {};
  return {handles.global_target_dir->parent_path()};
}

// The registry step's check: both records of the targets file must read.
std::expected<void, std::string> check_targets_file(const std::filesystem::path& targets_file) {
  // The loaded values are dropped, since only their readability matters here: a damaged file fails
  // the request before the long walk starts. `discover` loads both records again afterwards. If
  // both are unreadable, the error of the targets is the one reported.
  if (auto targets = storage::load_targets(targets_file); !targets) return std::unexpected(std::move(targets.error()));
  if (auto dismissed = storage::load_dismissed(targets_file); !dismissed) {
    return std::unexpected(std::move(dismissed.error()));
  }
  return {};
}

// The walk of the runtime's home against the registry of `data_root`, and its raw
// candidates filtered against the targets and dismissals as they are once the request
// was admitted again.
struct Discovered {
  // What the interface gets. The raw candidates stay in `walk.scan.candidates`, where configured
  // and dismissed folders are still present.
  std::vector<TargetCandidateDto> candidates;
  // Also carries the newly admitted lease, so the repository stays held for as long as this value
  // lives.
  WalkOutcome walk;
};
// Takes over the caller's lease and gives back a new one inside the result; in between there is a
// stretch with none. The paths and handles are taken by value because they must outlive the
// suspensions of the coroutine, while `app` is a reference and has to outlive it on its own.
asio::awaitable<std::expected<Discovered, TokenAdmissionError>> discover(lib::App& app,
                                                                        repository_access::RepositoryLease lease,
                                                                        std::filesystem::path data_root,
                                                                        target::RuntimeHandles handles) {
  // Copied first, because `data_root` is moved into the call below and the clone's path is needed
  // again after the walk.
  const std::filesystem::path clone = data_root;
  auto walk = co_await scan_without_lease(app, std::move(lease), std::move(data_root), handles.targets_file,
                                          walk_roots(handles));
  if (!walk) co_return std::unexpected(std::move(walk.error()));
  // The clone itself, and what holds it, can match a registered origin too.
  std::erase_if(walk->scan.candidates,
                [&](const Candidate& candidate) { return !target::check_target_root(candidate.path, clone); });
  // Loaded now and not before the walk, since targets can be added or dismissed while no lease is
  // held. A folder configured during the walk is thus found here and no longer offered. The
  // earlier check of the file does not make these errors impossible, as the file may have changed
  // since.
  auto targets = storage::load_targets(handles.targets_file);
  if (!targets) co_return failure(std::move(targets.error()));
  auto dismissed = storage::load_dismissed(handles.targets_file);
  if (!dismissed) co_return failure(std::move(dismissed.error()));
  // Has to come before `*walk` is moved into the result, which would leave no candidates to
  // filter.
  auto candidates =
      filter_unconfigured_candidates(walk->scan.candidates, *targets, *dismissed, handles.global_target_dir);
  co_return Discovered{std::move(candidates), std::move(*walk)};
}

}  // namespace

// A configured folder is ruled out for every context, because the search by path takes no slug,
// but a dismissal counts only for the context it was made in. If `/home/u/app` is dismissed for
// context `a` and configured nowhere, it is not offered for `a` again but can still be offered for
// `b`.
bool is_unconfigured(std::string_view context_slug, const std::filesystem::path& folder,
                     const SyncTargetsBlob& targets, const std::optional<std::filesystem::path>& global_target_dir,
                     const DismissedBlob& dismissed) {
  if (storage::find_target_by_path(targets, folder)) return false;
  // Both the global folder and its parent are excluded, for instance `/home/u/.claude` and
  // `/home/u`, since the auto-detected global target already covers the home folder. The parent is
  // also the root of the walk, so without this a home folder that matches an origin would be
  // offered as a target of its own.
  if (global_target_dir && (paths_refer_to_same_location(*global_target_dir, folder) ||
                            paths_refer_to_same_location(global_target_dir->parent_path(), folder))) {
    return false;
  }
  // A context without an entry has dismissed nothing, so the lookup must not insert one; `find`
  // also works on the const record.
  if (const auto list = dismissed.by_context.find(std::string(context_slug)); list != dismissed.by_context.end()) {
    for (const std::string& entry : list->second) {
      if (paths_refer_to_same_location(entry, folder)) return false;
    }
  }
  return true;
}

// Keeps the order of the scan and merges nothing: a folder found for two contexts is judged once
// for each and may appear twice, under different slugs.
std::vector<TargetCandidateDto> filter_unconfigured_candidates(
    const std::vector<Candidate>& candidates, const SyncTargetsBlob& targets, const DismissedBlob& dismissed,
    const std::optional<std::filesystem::path>& global_target_dir) {
  std::vector<TargetCandidateDto> kept;
  for (const Candidate& candidate : candidates) {
    if (is_unconfigured(candidate.context_slug, candidate.path, targets, global_target_dir, dismissed)) {
      kept.push_back(veltrix_lib::target_scan::candidate_dto(candidate));
    }
  }
  return kept;
}

// Yields at most one diagnostic per context and kind, collisions first. If context `a` has two
// colliding URLs and also a broken file, the result holds `a|collision`, with the first URL, and
// `a|broken`; the second URL is skipped. `report_new_origins_diagnostics` compares these keys
// between calls, so changing their form makes known problems count as new.
std::vector<KeyedDiagnostic> collect_origins_diagnostics(const OriginsRegistry& registry) {
  std::vector<KeyedDiagnostic> out;
  std::set<std::string> seen;
  for (const auto& collision : registry.collisions) {
    std::string key = collision.context + "|collision";
    if (!seen.insert(key).second) continue;
    // Credentials are removed before the URL enters the event, because the event goes on to the
    // activity log and the interface.
    out.push_back({std::move(key), SyncEvent{kinds::OriginsDiagnostic{
                                       OriginsDiagnosticKindDto::Collision, collision.context, collision.owning_context,
                                       veltrix::origins::strip_origin_credentials(collision.url)}}});
  }
  for (const auto& broken : registry.broken) {
    std::string key = broken.context + "|broken";
    if (!seen.insert(key).second) continue;
    // A parse error quotes the value it refused, a token-bearing URL among them.
    out.push_back({std::move(key), SyncEvent{kinds::OriginsDiagnostic{
                                       OriginsDiagnosticKindDto::Broken, broken.context, std::nullopt,
                                       veltrix::origins::strip_credentials_in_text(broken.message)}}});
  }
  return out;
}

// Emits only what the previous call did not have, since the listing command can run often and
// would otherwise repeat each problem in the log. The remembered keys are replaced, not added to:
// a problem seen in calls one and two is emitted once, and if call three no longer has it and call
// four does, it is emitted again. A key holds no URL or message, so a changed text under the same
// key stays silent.
void report_new_origins_diagnostics(lib::App& app, veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                    std::vector<KeyedDiagnostic> diagnostics) {
  // Collected up front, because the loop under the lock moves the events out and the whole set,
  // old and new keys alike, becomes the next memory.
  std::set<std::string> keys;
  for (const KeyedDiagnostic& diagnostic : diagnostics) keys.insert(diagnostic.key);
  // The memory belongs to one repository context. When this token differs from the stored one, the
  // old keys are dropped below, so the problems of the new context are reported even where the
  // slugs are the same.
  const std::string context = repository_context::current_token(app);
  const auto memory =
      app.state_or_create<ReportedOriginsDiagnostics>([] { return std::make_shared<ReportedOriginsDiagnostics>(); });
  std::vector<SyncEvent> fresh;
  {
    // Taken before the memory's own mutex; code that needs both must keep this order or risk a
    // deadlock. If the lock can't be had, the function returns before touching the memory, so the
    // next call still sees these diagnostics as new.
    auto held = runtime.lock();
    if (!held) return;
    std::lock_guard reported(memory->mutex);
    if (memory->context != context) memory->keys.clear();
    for (KeyedDiagnostic& diagnostic : diagnostics) {
      if (!memory->keys.contains(diagnostic.key)) fresh.push_back(std::move(diagnostic.event));
    }
    memory->context = context;
    // Stored in the same locked section as the comparison, so two calls at once can't both find
    // the same key new.
    memory->keys = std::move(keys);
  }
  // After the release: the choke point takes the runtime mutex itself.
  for (const SyncEvent& event : fresh) (void)veltrix_lib::sync::log::log_and_emit(app, event);
}

// Runs in three stages: the registry and targets file are read under the lease, the home is walked
// without it, and admission is asked for again. The caller's lease is used up in any case; on
// success the outcome holds a fresh one, and on an error the caller has none.
asio::awaitable<std::expected<WalkOutcome, TokenAdmissionError>> scan_without_lease(
    lib::App& app, repository_access::RepositoryLease lease, std::filesystem::path data_root,
    std::filesystem::path targets_file, std::vector<std::filesystem::path> roots) {
  // Has to be read while the first lease is still held. Read after the walk, it would name
  // whatever repository is current by then, and results of the old one could pass as belonging to
  // the new one.
  const std::string token = repository_context::current_token(app);

  // Wrapped in an optional so that it can be released partway through; a plain parameter would
  // keep the lease until the coroutine ends, walk included.
  std::optional<repository_access::RepositoryLease> admission(std::move(lease));
  // Captures copies, since it runs on a worker thread.
  auto read_registry = [data_root, targets_file]() -> std::expected<OriginsRegistry, std::string> {
    OriginsRegistry registry = veltrix_lib::target_scan::registry::read_all_context_origins(data_root);
    if (auto checked = check_targets_file(targets_file); !checked) return std::unexpected(std::move(checked.error()));
    return registry;
  };
  auto registry = co_await repository_access::spawn_leased_blocking(app, *admission, std::move(read_registry));
  admission.reset();  // the task's share went when it ended
  // There are two layers of failure: the outer one means the task itself did not complete, the
  // inner one that it did and found the targets file unreadable.
  if (!registry) co_return failure(std::string(kScanFailed) + registry.error().message);
  if (!*registry) co_return failure(std::move(registry->error()));

  // A test can shorten the budget. It is settled here, before the task starts, so the worker does
  // not read the test setting itself.
  const std::chrono::nanoseconds budget = testing::walk_budget.value_or(kWalkBudget);
  // The registry moves into the task and comes back beside the scan result, so the caller's
  // diagnostics describe the very registry the walk used. Moving it out of the capture is why the
  // lambda is `mutable`.
  auto walk = [roots = std::move(roots), budget, registry = std::move(**registry)]() mutable {
    auto scanned = veltrix_lib::target_scan::scan(roots, budget, registry);
    step("walked");
    return std::pair(std::move(scanned), std::move(registry));
  };
  // Uses the plain `spawn_blocking`, not the leased one: a walk can last as long as its budget
  // allows, and a lease held that long would keep the repository occupied.
  auto walked = co_await lib::spawn_blocking(app.runtime(), std::move(walk));
  if (!walked) co_return failure(std::string(kScanFailed) + walked.error().message);

  // Nothing that belongs to the repository may be read between the release above and this point.
  // If admission is refused, the finished walk is thrown away and the caller gets the refusal.
  auto readmitted = repository_access::admit_with_token(app, token);
  if (!readmitted) co_return std::unexpected(TokenAdmissionError::refused(readmitted.error()));
  co_return WalkOutcome{std::move(walked->first), std::move(walked->second), std::move(*readmitted)};
}

// Works on `data_folder_path` when it is given, otherwise on the mounted workspace. It tells the
// caller whether the walk timed out and how many folders it covered, so a partial list can be
// recognised, and it reports no origins diagnostics.
asio::awaitable<std::expected<ScanCandidatesDto, TokenAdmissionError>> scan_for_target_candidates(
    repository_access::RepositoryGuard repository, lib::App& app, SyncRuntime runtime, Workspace workspace,
    std::optional<std::string> data_folder_path) {
  auto data_root = resolve_data_root(data_folder_path, *workspace);
  if (!data_root) co_return failure(std::move(data_root.error()));
  auto handles = target::runtime_handles(*runtime);
  if (!handles) co_return failure(std::move(handles.error()));

  auto found = co_await discover(app, std::move(repository.lease), std::move(*data_root), std::move(*handles));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return ScanCandidatesDto{std::move(found->candidates), found->walk.scan.timed_out,
                              found->walk.scan.folders_scanned};
}

// Always works on the mounted workspace. Besides answering the candidates it sends the registry's
// collisions and broken files through the diagnostics memory, which the other listing command does
// not do.
asio::awaitable<std::expected<std::vector<TargetCandidateDto>, TokenAdmissionError>> list_unconfigured_candidates(
    repository_access::RepositoryGuard repository, lib::App& app, SyncRuntime runtime, Workspace workspace) {
  auto handles = target::runtime_handles(*runtime);
  if (!handles) co_return failure(std::move(handles.error()));
  auto data_root = resolve_data_root(std::nullopt, *workspace);
  if (!data_root) co_return failure(std::move(data_root.error()));

  auto found = co_await discover(app, std::move(repository.lease), std::move(*data_root), std::move(*handles));
  if (!found) co_return std::unexpected(std::move(found.error()));
  // Still under the new lease, which `found` holds.
  report_new_origins_diagnostics(app, *runtime, collect_origins_diagnostics(found->walk.registry));
  co_return std::move(found->candidates);
}

// Checks in order of cost: first the text of the path, then its placement relative to the clones,
// and last the work on a blocking worker. The first refusal ends the command with its own text.
asio::awaitable<std::expected<TargetPathValidationDto, std::string>> validate_target_path(
    repository_access::RepositoryGuard repository, lib::App& app, Workspace workspace, std::string path,
    std::string context_slug, std::optional<std::string> data_folder_path) {
  if (auto fault = veltrix::model::relative_path_fault("the target path", path)) {
    co_return std::unexpected(std::move(*fault));
  }
  auto data_root = resolve_data_root(data_folder_path, *workspace);
  if (!data_root) co_return std::unexpected(std::move(data_root.error()));
  // The placement rule must hold against the mounted clone even when `data_folder_path` names
  // another folder, so both roots are needed. With a null `data_folder_path` they are the same and
  // the rule is simply checked twice.
  auto mounted = resolve_data_root(std::nullopt, *workspace);
  if (!mounted) co_return std::unexpected(std::move(mounted.error()));
  // The placement rule of `add_target`, with its texts: a folder it refuses is no target.
  if (path.find('\0') == std::string::npos) {
    // The braces copy both paths, which leaves `*data_root` intact for the move into the task
    // below.
    for (const std::filesystem::path& clone : {*mounted, *data_root}) {
      if (auto placed = target::check_target_root(path, clone); !placed) co_return std::unexpected(placed.error());
    }
  }
  // The task owns its strings, as it runs on another thread; `path` and `context_slug` must not be
  // used after this statement.
  auto check = [data_root = std::move(*data_root), path = std::move(path), context_slug = std::move(context_slug)] {
    step("validating");
    return origins::validate_target_path_body(data_root, path, context_slug);
  };
  // Unlike the walk, the lease stays held here until the task is done, so the context's data is
  // read under the same admission that let the command in.
  auto outcome = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(check));
  if (!outcome) co_return std::unexpected(std::string(kValidateFailed) + outcome.error().message);
  co_return std::move(*outcome);
}

// Remembers that a folder should not be offered again for one context. The unnamed guard is not
// unused: it holds the repository lease until the function returns. Nothing is written until every
// check has passed.
std::expected<std::monostate, std::string> dismiss_candidate(repository_access::RepositoryGuard, lib::App&,
                                                             SyncRuntime runtime, Workspace workspace,
                                                             std::string context_slug, std::string path) {
  // The scan offers absolute folders only; a relative one would resolve against wherever
  // the process happens to run.
  if (!std::filesystem::path(path).is_absolute()) return std::unexpected(std::string(kDismissNotAbsolute));
  auto handles = target::runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto data_root = resolve_data_root(std::nullopt, *workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));
  // Only a folder the scan could offer is remembered: the checks of a new target's path.
  if (auto checked = target::check_target_path(path, {*data_root}); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Held until the function returns, so that the check of the context's folder and the write below
  // act as one step. Without it a context could be deleted in between, and the dismissal would be
  // stored for a context that is gone.
  auto lifecycle = handles->context_lifecycle_lock->lock();
  if (!lifecycle) return std::unexpected(std::string(veltrix_lib::sync::kContextLifecycleLockPoisoned));
  if (auto exists = target::check_context_folder(*data_root, context_slug); !exists) {
    return std::unexpected(std::move(exists.error()));
  }
  // Goes into the targets file, from which the next scan loads its dismissals; `is_unconfigured`
  // then rejects the folder for this slug alone.
  if (auto dismissed = storage::dismiss_candidate(handles->targets_file, context_slug, path); !dismissed) {
    return std::unexpected(std::move(dismissed.error()));
  }
  return std::monostate{};
}

}  // namespace veltrix_lib::commands::target_scan
