#pragma once
// The renames made in the application, as the pull-request composer shows them: each
// hint of the rename ledger collapsed along its chain and kept only while git and the
// disk still see a move (the new path ahead of `origin/main` and on disk, the old one
// gone from disk and on main). The stored ledger is pruned to those pairs.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/rename_ledger.hpp"

namespace veltrix_lib::commands::renames {

// An old path and the new path a rename moved it to, data-relative.
using RenamePair = std::pair<std::string, std::string>;

// The live pairs of `ledger`, by new path in byte order: chains collapsed (A->B, B->C
// gives A->C; a closed cycle gives nothing), then each pair kept while its new path is
// in the ahead set and on disk, and its old path is not on disk and `origin/main` has
// it (one listing of main for every old path; none without a fetched main). Disk tests
// never follow a link. An empty ledger runs no git. Fails with the text of a git
// question that was not answered: a pair is never dropped for want of an answer.
std::expected<std::vector<RenamePair>, std::string> live_rename_pairs(const veltrix_lib::git::GitRunner& git,
                                          const std::filesystem::path& data_root,
                                          const veltrix_lib::pr::rename_ledger::RenameLedger& ledger);

// The pairs of the bound clone's ledger as artifact identities, a pair whose side maps
// to no artifact left out; [] without a pull-request runtime. Reads the ledger under the
// runtime's lock and, when the live pairs differ from it, rewrites it to exactly those,
// refused with "Rename hints changed; refresh before retrying" when a hint was recorded
// since the read. No git runs under the lock. Fails with "pr runtime lock poisoned",
// "The repository is still loading; retry when it finishes" (no clone bound), "The data
// repository changed; refresh rename hints" (another clone bound since the read) or the
// ledger's own texts, or the text of `live_rename_pairs`, the ledger then kept as it is.
// `before_prune`, when given, runs between the read and the prune.
std::expected<std::vector<ipc::dto::pr::RenamePairDto>, std::string> list_renames_impl(
    lib::App& app, const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root,
    const std::function<void()>& before_prune = {});

// The command: the root copied under the workspace lock ("workspace lock poisoned"); []
// for an empty root or one without a `.git` folder, before the ledger is looked at;
// else the listing on a blocking worker holding the lease ("pr_list_renames task
// panicked: <what>").
asio::awaitable<std::expected<std::vector<ipc::dto::pr::RenamePairDto>, std::string>> pr_list_renames(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);

}  // namespace veltrix_lib::commands::renames
