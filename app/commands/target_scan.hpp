#pragma once
// Target discovery: the scan of the home folder for clones whose `origin` a context
// registers, the filter that keeps only clones the user can still add, the check of a
// folder picked by hand, the dismissal of an offer and the once-per-problem report of
// the origins registry's faults in the activity log.
//
// The two scan commands walk the disk holding no repository lease, so a repository
// change never waits for a walk: they capture the repository-context token, read the
// registry under the admission lease, drop it, walk, and re-admit with the token; a walk
// that outlived a change ends in the refusal "stale", never in candidates. The
// workspace and runtime mutexes are held one at a time, only to copy a value or to
// compare and replace the reported keys.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/ipc/dto/target_candidates.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/repository/token_admission_error.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/targets.hpp"
#include "app/target_scan/registry.hpp"
#include "app/target_scan/scan.hpp"

namespace veltrix_lib::commands::target_scan {

using SyncRuntime = lib::State<veltrix_lib::sync::ManagedSyncRuntime>;
using Workspace = lib::State<ManagedWorkspace>;
using ipc::dto::data_folder::ScanCandidatesDto;
using ipc::dto::data_folder::TargetCandidateDto;
using ipc::dto::data_folder::TargetPathValidationDto;
using ipc::dto::sync_events::SyncEvent;
using repository_access::TokenAdmissionError;
using veltrix_lib::target_scan::Candidate;
using veltrix_lib::target_scan::registry::OriginsRegistry;

inline constexpr std::chrono::seconds kWalkBudget{30};

// Whether the clone at `folder`, matched for `context_slug`, can still be offered: no
// target of any context refers to it, it is neither the global auto-target folder nor
// the home folder holding it (a dotfiles clone), and the context has not dismissed it.
// Resolves paths on disk.
bool is_unconfigured(std::string_view context_slug, const std::filesystem::path& folder,
                     const veltrix_lib::sync::SyncTargetsBlob& targets,
                     const std::optional<std::filesystem::path>& global_target_dir,
                     const veltrix_lib::sync::DismissedBlob& dismissed);

// The rows of the candidates `is_unconfigured` keeps, in walk order; URLs lose their
// credentials.
std::vector<TargetCandidateDto> filter_unconfigured_candidates(
    const std::vector<Candidate>& candidates, const veltrix_lib::sync::SyncTargetsBlob& targets,
    const veltrix_lib::sync::DismissedBlob& dismissed, const std::optional<std::filesystem::path>& global_target_dir);

// One "origins_diagnostic" event with its key, "<context>|collision" or "<context>|broken".
struct KeyedDiagnostic {
  std::string key;
  SyncEvent event;
};

// The registry's collisions, then its broken files, as events, the first of each key
// only. A collision's URL and every URL a broken file's error quotes lose their
// credentials.
std::vector<KeyedDiagnostic> collect_origins_diagnostics(const OriginsRegistry& registry);

// The diagnostic keys the last report logged, with the repository context they belong
// to. Every activation rebuilds the sync runtime for its clone and advances the context,
// so the keys of an earlier context count as none and each problem is logged once more.
// Taken only while the runtime mutex is held. Application-managed, created on first use.
struct ReportedOriginsDiagnostics {
  static constexpr std::string_view kStateKey = "reported_origins_diagnostics";
  std::mutex mutex;
  std::string context;
  std::set<std::string> keys;
};

// Logs and sends the diagnostics whose key the last call did not report, after the
// reported key set became this call's keys; a problem that healed is reported again
// when it returns. A poisoned runtime drops them all and keeps the set; a failed log
// of one is ignored.
void report_new_origins_diagnostics(lib::App& app, veltrix_lib::sync::ManagedSyncRuntime& runtime,
                                    std::vector<KeyedDiagnostic> diagnostics);

// What a walk hands back once the request was admitted again: the raw candidates with
// the walk's count and flag, the registry it matched against, and the new lease.
struct WalkOutcome {
  veltrix_lib::target_scan::ScanResult scan;
  OriginsRegistry registry;
  repository_access::RepositoryLease lease;
};

// The lease protocol of both scan commands over `roots`: the token, the registry of
// `data_root` and a check that `targets_file` reads (under `lease`, which is given up
// afterwards), the walk without a lease, and the re-admission with the token. Fails
// with the store's text, "scan task did not complete: " and the worker's text, or the
// refusal of the re-admission.
asio::awaitable<std::expected<WalkOutcome, TokenAdmissionError>> scan_without_lease(
    lib::App& app, repository_access::RepositoryLease lease, std::filesystem::path data_root,
    std::filesystem::path targets_file, std::vector<std::filesystem::path> roots);

// The scan of the home folder for the discovery dialog, against the registry of
// `data_folder_path` when given and not empty, else of the mounted workspace.
asio::awaitable<std::expected<ScanCandidatesDto, TokenAdmissionError>> scan_for_target_candidates(
    repository_access::RepositoryGuard repository, lib::App& app, SyncRuntime runtime, Workspace workspace,
    std::optional<std::string> data_folder_path);

// The same scan of the mounted workspace's registry as a bare list, reporting the
// registry's new problems in the activity log.
asio::awaitable<std::expected<std::vector<TargetCandidateDto>, TokenAdmissionError>> list_unconfigured_candidates(
    repository_access::RepositoryGuard repository, lib::App& app, SyncRuntime runtime, Workspace workspace);

// `validate_target_path_body` on a blocking worker holding the lease throughout; a
// `path` holding NUL is no folder. Fails with "workspace lock poisoned" or "validate
// task did not complete: " and the worker's text.
asio::awaitable<std::expected<TargetPathValidationDto, std::string>> validate_target_path(
    repository_access::RepositoryGuard repository, lib::App& app, Workspace workspace, std::string path,
    std::string context_slug, std::optional<std::string> data_folder_path);

// Adds `path` to the dismissed folders of `context_slug` (nothing when one listed
// refers to the same location; the file is written all the same) under the context
// lifecycle lock, once `contexts/<slug>` is a folder of the mounted data root ("context
// `<slug>` does not exist", also for a slug that is not one path component). Fails with
// the lock texts and the store's texts; a failure writes nothing.
std::expected<std::monostate, std::string> dismiss_candidate(repository_access::RepositoryGuard repository,
                                                             lib::App& app, SyncRuntime runtime, Workspace workspace,
                                                             std::string context_slug, std::string path);

namespace testing {
// The walk's budget; none in the application (`kWalkBudget`).
inline std::optional<std::chrono::nanoseconds> walk_budget;
// Sees "walked" on the walk's worker once the walk ended, before the re-admission, and
// "validating" on the validation's worker before the check; empty in the application.
inline std::function<void(std::string_view step)> on_step;
}  // namespace testing

}  // namespace veltrix_lib::commands::target_scan
