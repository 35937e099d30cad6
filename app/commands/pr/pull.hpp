#pragma once
// The pull-request commands around the pull of main: the cached behind-main indicator,
// the manual check for updates, the pull preview, the pull itself and the feed of the
// forced-resolution panel. Git and file work runs on the blocking pool under the
// command's repository lease; locks are held only to copy.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::commands::pr::pull {

inline constexpr const char* kLogModule = "veltrix_lib::commands::pr::pull";

// The indicator the last fetch left ({0, 0} before the first); no git, no network.
// "pr runtime lock poisoned".
std::expected<ipc::dto::pr::PrBehindMainDto, std::string> pr_behind_main(
    repository_access::RepositoryGuard repository, lib::State<veltrix_lib::pr::ManagedPrRuntime> runtime);

// Fetches, measures and stores the indicator (`fetch::fetch_and_signal`; the cached
// pair when it skips, as while a pull holds the write gate), settles a git
// authentication suspicion, and answers the pair. Never fails once admitted.
asio::awaitable<std::expected<ipc::dto::pr::PrBehindMainDto, std::string>> pr_check_for_updates(
    repository_access::RepositoryGuard repository, lib::App& app);

// The pull preview (`pull_preview::preview_work`), reusing a fetch younger than 30 s on
// the runtime's clock; an empty preview for an unmounted folder or one without `.git`.
// Fails with "Workspace not managed", "workspace lock poisoned", "PrRuntime not
// managed", "pr runtime lock poisoned", the work's texts or "pr_pull_preview task
// panicked: <what>"; a suspicion is settled only after a success.
asio::awaitable<std::expected<ipc::dto::pr::PrPullPreviewDto, std::string>> pr_pull_preview(
    repository_access::RepositoryGuard repository, lib::App& app);

// The pull of main under the write hold (`already_running` at once, without an event,
// while it is held): "pr_pull_started", the pipeline (`pull::run_pull_main`), for a
// moved HEAD "pr_pull_head_advanced" and the legacy-memory migration, the reload of the
// workspace (after an error too), the migration report and the workflow-type catalog,
// the suspicion check, then one terminal event; after `synced` the hold is released
// and then the sync poller woken. A failed terminal send is logged, the outcome
// answered. Fails with the pre-flight's texts, the pipeline's, or "pull task panicked:
// <what>" (nothing else runs then).
asio::awaitable<std::expected<ipc::dto::pr::PrPullOutcomeDto, std::string>> pr_pull_main(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::pr::PrPullMainSpec spec);

// The edits an earlier pull took off the disk and never put back (a pull cut short by a
// crash, or one that could not write them), named; none when no such set is left. Reads
// the profile's folder only: no git.
std::expected<std::optional<ipc::dto::pr::PrKeptEditsDto>, std::string> pr_unfinished_pull(
    repository_access::RepositoryGuard repository);

// Brings those edits back under the write hold (`pull::restore_kept_edits`), then
// reloads the workspace; the files left with markers come as the resolver's rows. An
// empty answer when nothing is kept. Fails with "A pull or a publication is running; try
// again when it ends.", the restore's texts or "pr_restore_kept_edits task panicked:
// <what>".
asio::awaitable<std::expected<ipc::dto::pr::PrKeptRestoreDto, std::string>> pr_restore_kept_edits(
    repository_access::RepositoryGuard repository, lib::App& app,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes);

// Saves the text that resolves a pull's conflict markers in an artifact (`save_checked`
// under the resolution's rules, under the workspace lock): written whenever no marker is
// left and its front matter parses; what the kind's rules refuse comes back as
// `validation_failed` of a saved text.
std::expected<ipc::dto::SaveOutcome, std::string> pr_save_resolution(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string text,
    std::optional<double> expected_mtime_ms, std::optional<std::string> expected_disk_text);

// The forced-resolution panel's feed (`pull_support::divergent_invalid_files`); writes
// nothing. Fails with "Workspace not managed", "workspace lock poisoned" or
// "pr_list_divergent_invalid_files task panicked: <what>".
asio::awaitable<std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string>>
pr_list_divergent_invalid_files(repository_access::RepositoryGuard repository, lib::App& app);

}  // namespace veltrix_lib::commands::pr::pull
