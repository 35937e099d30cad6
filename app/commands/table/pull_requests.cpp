// A pull request's life: the attribution, the refresh, creating, updating and closing
// it, and bringing main in.
#include "app/commands/table/families.hpp"

#include "app/commands/pr/attribution.hpp"
#include "app/commands/pr/close.hpp"
#include "app/commands/pr/create.hpp"
#include "app/commands/pr/lifecycle.hpp"
#include "app/commands/pr/pull.hpp"
#include "app/commands/pr/revert.hpp"
#include "app/commands/pr/update.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace pr_attribution = commands::pr::attribution;
namespace pr_lifecycle = commands::pr::lifecycle;
namespace pr_revert = commands::pr::revert;

// Each row binds a handler as a template argument, so the function is fixed at compile time, and
// pairs it with its command name, its admission level, its argument names and its description. The
// three helper templates must yield one common type, because `std::array{...}` deduces a single
// element type from all its elements; the array's length is deduced too, so a new row needs no
// count changed. Choose the helper by how the handler works: `pr_refresh` only wakes the loop and
// is direct, while `pr_refresh_now` awaits a whole cycle and is asynchronous. Selecting an
// attribution, creating, updating and closing use `Admission::admission`; the other rows use
// `Admission::repository`.
constexpr CommandTable kPullRequestsRows{std::array{
    direct_command<&pr_attribution::pr_attribution_choices>(
        "pr_attribution_choices", Admission::repository, {},
        " Answers the unresolved paths of the last complete, verified polling snapshot."),
    async_command<&pr_attribution::pr_select_attribution>(
        "pr_select_attribution", Admission::admission, {"selection"},
        " Checks the selected pull request's account, repository, branch and remote bytes again.\n"
        " Success saves only the local attribution; pending files are never published."),
    direct_command<&pr_lifecycle::pr_files_in_others_prs>(
        "pr_files_in_others_prs", Admission::repository, {},
        " Answers the snapshot of the `data/`-relative paths of files that appear in other users'\n"
        " open pull requests, sorted by their bytes; the interface marks such files with a\n"
        " grey-outlined badge. The polling cycle refills the set on every tick; the interface reads\n"
        " it through its query cache under `[\"pr\",\"files-in-others-prs\"]` and invalidates it on\n"
        " the pull-request events `pr_polled_state_changed`, `pr_refresh_complete`, `pr_created`\n"
        " and `pr_externally_closed`."),
    direct_command<&pr_lifecycle::pr_refresh>(
        "pr_refresh", Admission::repository, {},
        " Wakes the polling loop so that its next cycle runs at once, and answers without waiting\n"
        " for it; several wake-ups during one cycle cause one further cycle. The loop emits\n"
        " `pr_refreshing` and `pr_refresh_complete`, by which the interface shows a spinner."),
    async_command<&pr_lifecycle::pr_refresh_now>(
        "pr_refresh_now", Admission::repository, {},
        " Runs one full polling cycle and answers the freshly classified list of pull requests,\n"
        " the awaited counterpart of the fire-and-forget wake-up of `pr_refresh`. The refresh\n"
        " button of the user's pull requests and the check before \"Review & push\" call it, so\n"
        " that a merged or closed pull request is detected on the click itself, and any failure\n"
        " of the cycle (a dead token, the network, the rate limit) comes back as the failure\n"
        " text, for a toast, instead of passing unseen. A call counts as an explicit retry by the\n"
        " user: before the cycle it clears `auth_blocked` (set only by a 401 answer, it makes\n"
        " every background cycle stop short) and the git-transport warning latch, so that a\n"
        " corrected token is really tried again and a still broken transport logs a fresh\n"
        " diagnostic; a new 401 sets `auth_blocked` again. An overlap with a concurrent\n"
        " background cycle is harmless: the cycle's de-duplication by `last_classified` and\n"
        " `already_merged_pending` keeps a `pr_merged` event from being emitted twice."),
    async_command<&pr_lifecycle::pr_create>(
        "pr_create", Admission::admission, {"spec"},
        " Creates one or more pull requests from the composer's specification, through\n"
        " `pr::create::run_pr_create`, which waits for background reads and holds `in_flight_write`\n"
        " for the whole call. The preflight runs before any branch is created. On success every\n"
        " bucket's pull-request summary is returned, in bucket order, and `PrEvent::PrCreated` is\n"
        " emitted once per bucket. A concurrent create, update or pull is answered with the\n"
        " `AlreadyRunning` variant of the success value, not with a failure, so no `PrPushFailed`\n"
        " event is emitted for it. A failure carries only its category, never its message; a\n"
        " refused admission returns its category without running or logging anything."),
    async_command<&pr_lifecycle::pr_update>(
        "pr_update", Admission::admission, {"spec"},
        " Updates an existing pull request by appending one commit per file change to its branch.\n"
        " With the argument's `commit_message` null, each file's commit message is drafted\n"
        " from its artifact kind and slug; with a message, the same custom text is used for every\n"
        " file write. It waits for background reads, then holds `in_flight_write`. On success it\n"
        " emits `PrEvent::PrUpdated` with `pr_number` and `commit_count` and wakes the pull-request\n"
        " poller, so that the next cycle reconciles the hosting service's view. A concurrent\n"
        " create, update or pull is answered with `AlreadyRunning`; failures and a refused\n"
        " admission behave as for `pr_create`. It never pushes a commit onto a pull request that is\n"
        " merged or closed on the hosting service: the live re-check inside `run_pr_update` answers\n"
        " `Completed` with `merged` instead."),
    async_command<&pr_lifecycle::pr_close>(
        "pr_close", Admission::admission, {"pr_number"},
        " Closes an open pull request without merging it: sends a `PATCH` request to\n"
        " `/pulls/{number}` with the state \"closed\"; on success it clears the pull request's\n"
        " entries in `pr-state.json`, marks it in the runtime's `recently_closed` set and emits\n"
        " `PrEvent::PrClosed`. Before the request it checks the provider's live creator id and that\n"
        " the live branch is one of the program's own; when a branch is cached, it must match the\n"
        " live pull request. A pending publication is reconciled first, without sending the close.\n"
        " The answer is a receipt that names its operation and its pull request: only a receipt\n"
        " with the status `Applied`, the operation `Close` and the requested number confirms this\n"
        " close; any other receipt requires a separate user action. Unlike create, update and pull,\n"
        " it waits for `in_flight_write` instead of answering `AlreadyRunning`: the close is\n"
        " idempotent, so a close that runs after another write, or twice, still leaves the pull\n"
        " request closed. A refusal before the close is recorded, a refused admission included,\n"
        " returns only its category; a failure after that returns the reconciled receipt instead."),
    async_command<&pr_revert::revert_to_main>(
        "revert_to_main", Admission::repository, {"artifact_id"},
        " Overwrites the working-tree file of `artifact_id` with its content on the upstream\n"
        " `main` (the closed-pull-request banner's revert action and the upstream-conflict\n"
        " resolver's take-theirs action): reads the file from the hosting service (`GET\n"
        " /contents?ref=main`), decodes its base64 content, registers the path in\n"
        " `RecentSelfWrites`, so that the file watcher does not report it as an outside change,\n"
        " then writes the bytes, and emits `PrEvent::PrConflictResolved`, so that an open banner\n"
        " clears. It holds the repository write lock through the local write and the event, so\n"
        " signing out and replacing the repository wait for a revert that has started. It reverts\n"
        " this one path only, with no rename pairing: reverting a rename as a unit (restoring the\n"
        " old name and deleting the new path) is done by the interface's `revertToMain`."),
    async_command<&commands::pr::pull::pr_pull_main>(
        "pr_pull_main", Admission::repository, {"spec"},
        " Runs the pull that brings the data folder up to date with `main`: capture, revert, `git\n"
        " pull origin main`, `git merge-file` (`run_pull_main`), preceded, when `origin/main` was\n"
        " rewritten under the clone, by the realign `git reset --soft` onto the rewritten\n"
        " history's twin commit (`realign_to_twin`), whose worker records and emits\n"
        " `PrEvent::PrPullRealigned` with the old HEAD commit, the twin commit and the number of\n"
        " dropped commits of the old history. `decisions` of the `spec` argument carries the\n"
        " per-file choice for conflicting files, `Merge` or `TakeMain`; a file without a decision\n"
        " is merged. The capture precedes any change, or the user's edit would be lost; the revert\n"
        " is what lets the single pull through; on failure `run_pull_main` may retry after a\n"
        " repair or run the whole sequence once more. A failed pull must not leave the branch\n"
        " stranded behind `main`: a working-tree block answers `WorkingTreeBlocked` with its\n"
        " blocking files, which the interface keeps in the forced-resolution panel until each is\n"
        " resolved. It takes `in_flight_write` without waiting: when another pull, creation or\n"
        " update holds it, it answers `AlreadyRunning` and does nothing, instead of running a\n"
        " second, stale write afterwards; this is the final guard against two pulls, so a\n"
        " background automatic pull and a user's write never overlap, and a stale automatic pull\n"
        " with empty decisions that arrives during the user's pull is refused rather than queued.\n"
        " While a pull's kept copies of the user's edits are left over (a pull that could not put\n"
        " them back, or that was killed), it answers `EditsKept` with them before any change or\n"
        " event, so that no pull runs over them; the interface offers `pr_restore_kept_edits`.\n"
        " It records HEAD and each file's base version durably before its first revert.\n"
        " While it holds the lock, a polling cycle is skipped. It emits `PrEvent::PrPullStarted`\n"
        " after taking the lock and then exactly one terminal event per outcome: `PrPullCompleted`\n"
        " (for `Synced`), `PrPullConflict`, `PrPullBlocked` (a working-tree block or a merge\n"
        " overlap), `PrPullMainAdvancedDuringPull`, `PrPullPartialFailure` or\n"
        " `PrPullLocalCommitsBlocked`; the interface's guard against automatic pulls is set by the\n"
        " first and cleared by the terminal one, so every new outcome needs a terminal event, and\n"
        " a failure return emits none. It reloads the `Workspace` after the pull whether\n"
        " `run_pull_main` succeeded or failed, before passing on a failure, because the pull, the\n"
        " merge markers and the rollback restores are all written as self-writes and the watcher\n"
        " does not reload for them. After a `Synced` pull it releases `in_flight_write` and then\n"
        " wakes the sync cycle (the sync runtime's poll notification), so pulled content reaches\n"
        " the targets at once instead of up to one 30-second interval later; only `Synced` wakes\n"
        " it, since a `MergeConflicts` pull leaves files with conflict markers in `data/` that\n"
        " must not reach the targets at once. The lock is released before the wake-up, or the\n"
        " woken cycle would find it held, defer, and the wake-up would be lost."),
    blocking_command<&commands::pr::pull::pr_save_resolution>(
        "pr_save_resolution", Admission::repository, {"id", "text", "expected_mtime_ms", "expected_disk_text"},
        " Saves the text that resolves the conflict markers a pull left in an artifact, with the\n"
        " baselines of `save`. It writes whenever no conflict marker is left and the front matter\n"
        " parses as YAML; the artifact kind's own rules (a hard finding, or a field such as a\n"
        " command's `description` that deployment needs) are reported, not enforced: the text\n"
        " is saved and answered `ValidationFailed`, so that no marker stays on disk for want of a\n"
        " field the file never had. A text with markers, or whose front matter does not parse,\n"
        " answers `ParseError` and writes nothing."),
    direct_command<&commands::pr::pull::pr_unfinished_pull>(
        "pr_unfinished_pull", Admission::repository, {},
        " The edits that an earlier pull took off the disk and never put back (the application\n"
        " was killed mid-pull, or the pull could not write them), with the files named; null\n"
        " when there are none. The interface asks at start and offers the way back; reads the\n"
        " profile's folder only."),
    async_command<&commands::pr::pull::pr_restore_kept_edits>(
        "pr_restore_kept_edits", Admission::repository, {},
        " Brings the kept edits back as the pull would have: while HEAD is where that pull\n"
        " started each edit is written back; once HEAD moved each merged edit is merged\n"
        " three-way onto main's current version (never an old copy over a newer file), and an\n"
        " edit given up for main's version stays so. Files left with conflict markers come back\n"
        " as rows for the resolver. The kept folder goes once every file is done. Takes\n"
        " `in_flight_write` without waiting, and reloads the workspace."),
    direct_command<&commands::pr::pull::pr_behind_main>(
        "pr_behind_main", Admission::repository, {},
        " Returns the cached behind-main indicator: the number of files that changed on\n"
        " `origin/main` since the last pull (line-ending noise filtered out) and the number of\n"
        " commits. It only reads the runtime, runs no git and answers at once; it drives the\n"
        " top-bar indicator and the guard at the composer's entry. The background fetches refresh\n"
        " the cached value."),
    async_command<&commands::pr::pull::pr_check_for_updates>(
        "pr_check_for_updates", Admission::repository, {},
        " The manual check for updates: fetches `origin`, recomputes the behind-main indicator,\n"
        " stores it and returns it, so the indicator and the button update without waiting for the\n"
        " `PrMainAdvanced` event. No fetch runs while `in_flight_write` is held. When the personal\n"
        " access token is the primary credential, the fetch authenticates with the stored token;\n"
        " an error output that looks like an authentication failure is recorded as a suspicion and\n"
        " checked against the hosting service's current-user request (`GET /user`) here, before\n"
        " any gate (`resolve_git_auth_suspect`)."),
    async_command<&commands::pr::pull::pr_pull_preview>(
        "pr_pull_preview", Admission::repository, {},
        " The single preview behind every pull that the user starts; the top-bar indicator is its\n"
        " main entry, and the other entries open the same preview dialog without pull logic of\n"
        " their own. It fetches `origin/main` itself, so the figures are fresh, unless the last\n"
        " successful fetch lies within `PREVIEW_FETCH_REUSE_SECS` (30 seconds), whose reference it\n"
        " reuses (so the buckets can be up to 30 seconds old), or the fetch is skipped because\n"
        " `in_flight_write` is held. It then sorts the union of the files that `main` changed\n"
        " (`behind_files_from`, measured from `realign_base`: HEAD normally, the twin commit of\n"
        " the rewritten remote when the pull will realign first) and the files that the user\n"
        " changed (`files_ahead_of_main_impl`) into the three buckets, lists the incoming commits\n"
        " from the same base, and names the user's merged pull requests that the pull will clear\n"
        " (read only; nothing is cleared). Measuring from the twin while HEAD is still on the old\n"
        " history keeps an unrelated locally changed file out of `conflicts`; the behind-main\n"
        " indicator is measured from the same base. The fetch and every git scan run on the\n"
        " blocking worker pool, never on an asynchronous worker. The preview pins the\n"
        " `origin/main` commit that it classified against (`origin_main_sha`, read right after its\n"
        " fetch and before every scan); the pull refuses with `MainAdvancedDuringPull` when the\n"
        " local reference has moved since, so a conflict brought in by a later fetch is never\n"
        " merged unseen. A scan that git does not answer fails the preview with its text; no\n"
        " bucket is shown empty for want of an answer."),
}};

}  // namespace

// The table sits in the unnamed namespace and so has internal linkage; this function is how code
// outside this source file reaches its rows. It takes the entries from the table's index and hands
// them out as a read-only span, which carries its own length: a row added above reaches callers
// with no change here. The span owns no entries, so a caller must not try to free or modify what
// it views.
std::span<const CommandEntry> pull_requests_rows() { return kPullRequestsRows.index().entries; }

}  // namespace veltrix_lib::ipc
