#pragma once
// The pull of `origin/main` into the data clone that keeps the user's uncommitted
// edits: the files both sides changed are captured, copied to the kept folder
// (app/pr/pull_kept.hpp), reverted so that the one fast-forward `git pull` goes
// through, and merged back with `git merge-file` on private temporaries (or left at
// `main`'s version where the user chose `take_main`). A refused pull puts every edit
// back; so does every failure from the first revert on, a thrown exception included.
// Every read, write and removal goes beneath the data root without following links,
// writes through the atomic writer. Blocking; runs on the blocking pool under the
// command's write hold.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::pr::pull {

inline constexpr const char* kLogModule = "veltrix_lib::pr::pull";
inline constexpr std::string_view kPullAuthSuspect = "GitHub authentication failed during git pull";

// Where the pull keeps its copies; empty: the user's state folder.
struct PullOptions {
  std::filesystem::path kept_base;
};

// `edits_kept` with the first set of edits an earlier pull could not put back, beneath
// `kept_base` (empty: the user's state folder); none when no such set is left. A pull
// must not run over them.
std::expected<std::optional<ipc::dto::pr::PrPullOutcomeDto>, std::string> unfinished_pull(
    const std::filesystem::path& kept_base = {});

// The pull (never `already_running`; `edits_kept` before any change), or an error text: "No data folder is mounted.
// Complete the first-run wizard.", "Data folder is not a git clone.", "ancestor probe
// failed: <why>", the snapshot, keep-copy, revert and restore texts, the runner's text
// when git pull cannot run, "git pull origin main failed" (git's own text goes to the
// warning log). An error while edits lie only in the kept folder ends with " (edits
// kept in <folder>)". A conflict file without a decision is merged; a path decided
// twice takes its last decision.
std::expected<ipc::dto::pr::PrPullOutcomeDto, std::string> run_pull_main(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& root,
    fs::self_writes::RecentSelfWrites& self_writes, const std::vector<ipc::dto::pr::PrPullDecisionDto>& decisions,
    const std::optional<std::string>& expected_origin_main, const PullOptions& options = {});

// Drops the merged-pending-pull pull requests of `last_classified` from the runtime:
// their file entries, their open-PR rows and their numbers, once a copy without them
// was saved as the bound clone's PR state; clears `attribution_reconciled` and wakes the
// poller. Answers the numbers, ascending; none without a bound clone. A failed save is
// logged ("save_state failed: <why>"), changes nothing and answers none. Fails with
// "PrRuntime not managed" or "PrRuntime lock poisoned".
std::expected<std::vector<std::uint32_t>, std::string> clear_merged_pull_state(lib::App& app);

// Sets the cached behind-main indicator to {0, 0}; nothing without a usable runtime.
void reset_behind_main(lib::App& app);

namespace testing {
// Runs once the conflict files are reverted, before git pull; empty in the application.
inline std::function<void()> after_reverts;
// Asked before each restore of a rollback entry: true makes that restore fail.
inline std::function<bool(std::string_view path)> fail_restore;
}  // namespace testing

}  // namespace veltrix_lib::pr::pull
