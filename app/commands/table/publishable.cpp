// What can be published and reverted: the files ahead of main, the renames, the reverts,
// the upstream versions, the dirty operations and the pull-request log.
#include "app/commands/table/families.hpp"

#include "app/commands/dirty_ops.hpp"
#include "app/commands/git_probe.hpp"
#include "app/commands/pr/lifecycle.hpp"
#include "app/commands/pr/pull.hpp"
#include "app/commands/pr/revert.hpp"
#include "app/commands/pr/upstream.hpp"
#include "app/pr/publishable.hpp"
#include "app/pr/renames.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace pr_lifecycle = commands::pr::lifecycle;
namespace pr_revert = commands::pr::revert;
namespace pr_upstream = commands::pr::upstream;

// The command name is a string of its own and is not derived from the handler: classify_dirty_ops
// is served by classify_dirty_ops_command, so renaming the function leaves the command's name
// alone. Admission follows what a row needs. git_probe passes none, because it must answer even
// when the repository is missing; the three load_ rows, which read from the hosting provider, pass
// admission; the remaining rows pass repository. Several rows rest on the same helpers, so a
// change to files_ahead_of_main_impl reaches list_files_ahead_of_main, list_publishable_ids and
// pr_list_divergent_invalid_files together, and the help texts of all three describe its
// filtering.
constexpr CommandTable kPublishableRows{std::array{
    async_command<&commands::publishable::list_files_ahead_of_main>(
        "list_files_ahead_of_main", Admission::repository, {},
        " Returns every path (relative to `data/`) whose working-tree content differs from\n"
        " `origin/main`. The interface does not call it; its function `files_ahead_of_main_impl`\n"
        " also feeds `list_publishable_ids` and `pr_list_divergent_invalid_files`. The set is the\n"
        " union of `git diff --name-only origin/main` (tracked changes) and `git ls-files --others\n"
        " --exclude-standard` (untracked files, honouring `.gitignore`); both only read, so the\n"
        " command is not among the git commands that change the repository state. A file equal to\n"
        " its `origin/main` blob under `file_hash_for_sync` is left out (a symbolic link compared by\n"
        " its target text, as git stores it), and so is a temporary sibling `*.vx-tmp-<pid>-<n>` of\n"
        " an interrupted write. A git run that does not finish (its time limit) or that exits\n"
        " non-zero fails the command with its text, never an empty list; only a clone whose\n"
        " `origin/main` does not resolve lists its untracked files alone."),
    async_command<&commands::git_probe::git_probe>(
        "git_probe", Admission::none, {},
        " The cheap git probe before a save: success exactly when the `git` program can be\n"
        " started, failure only when it cannot (a spawn failure). Everything else (a non-zero\n"
        " exit status, a missing repository, no network, a watchdog timeout) is a success,\n"
        " because the probe answers one question only: whether git can be run at all. The\n"
        " interface runs it through a retry wrapper that opens a non-dismissable dialog on any\n"
        " failure, so it never fails for a benign reason (a missing repository is reported by\n"
        " the save itself as `SaveOutcome::RepoMissing`). Local git only: no hosting-service\n"
        " request and no token. It runs one process, `git --version`, with no working directory\n"
        " set, since a missing data folder would make the start fail."),
    async_command<&commands::publishable::list_publishable_ids>(
        "list_publishable_ids", Admission::repository, {},
        " The publishable set as artifact ids, the deletion-aware companion of\n"
        " `list_files_ahead_of_main`. Every path ahead of `main` is mapped through `classify_path`\n"
        " (pure syntax, no file read) and duplicates are removed, so a deleted file is still listed\n"
        " and every file of a deleted skill folder collapses into the one skill id. Paths that map\n"
        " to no artifact (a README, dot-files, wrong extensions) are dropped; so are the root side\n"
        " files and the per-context `workflow-type.json` and `origins.yaml`, whose publishable\n"
        " state comes from their own status commands (such as `categories_registry_status`). A file\n"
        " whose only difference from `main` is a byte-order mark, line endings or trailing newlines\n"
        " is already left out by `files_ahead_of_main_impl`. Validation state is never consulted: a\n"
        " file with hard errors or only warnings stays in the set (keeping a hard-invalid file out\n"
        " of a pull request is the job of the forced-resolution feed and of the push floor,\n"
        " `pr::push_floor`). Conflict markers are the one content gate: a file carrying them is\n"
        " dropped. Drafts are never filtered: an artifact with `draft: true` stays publishable,\n"
        " since the pull request is how the flag reaches other machines (keeping drafts off the\n"
        " sync targets is the sync side's job, `sync::draft`). Local git and syntax only: no\n"
        " network, no token."),
    async_command<&commands::renames::pr_list_renames>(
        "pr_list_renames", Admission::repository, {},
        " Returns the renames made in the program that the composer shows as single renamed rows,\n"
        " each the old (deleted) id paired with the new (live) id. They come from the rename\n"
        " ledger, written by the `rename` command, because git cannot detect these renames (the new\n"
        " path is untracked, and a renamed composition never matches its old blob byte for byte).\n"
        " The stored ledger is collapsed along chains (A to B to C becomes A to C) and checked\n"
        " against git, so a stale pairing is never answered; when the live set has shrunk, the\n"
        " check also prunes the stored ledger to the live pairs. A pair stays in the answer only\n"
        " while it is live (`live_rename_pairs`): the new path is ahead of `origin/main` and exists\n"
        " on disk, and the old path is gone from disk and existed on `origin/main`. A rename on\n"
        " disk without a ledger entry (made outside the program, or before the ledger existed)\n"
        " shows as a deletion plus a new file. Local git and syntax only. A git question that is\n"
        " not answered fails the command with its text and leaves the ledger as it is."),
    async_command<&pr_revert::pr_revert_file_to_main>(
        "pr_revert_file_to_main", Admission::repository, {"path"},
        " Reverts `path` (relative to `data/`) to its version on `origin/main`, locally: it\n"
        " writes main's bytes verbatim, or deletes the local file when `main` does not hold the\n"
        " path (a file that the user added and that conflicts with an outside commit). It serves\n"
        " the forced-resolution panel's per-row revert and the per-file and rename-pair reverts.\n"
        " A skill's canonical path (`…/skills/<slug>/SKILL.md`) reverts the whole skill folder\n"
        " (`pr::revert::SkillFolderPlan`: plan, restore, delete), so the skill's asset files\n"
        " follow `SKILL.md` to `main`, or away with it. It never runs `git checkout` (`git pull\n"
        " origin main` and the realign's `reset --soft` stay the only git commands that change\n"
        " the repository state): it reads the blob with `git cat-file --batch`, pinned to the\n"
        " resolved `origin/main` commit, and writes with plain file writes, registering each as a\n"
        " self-write so that the watcher shows no bulk-change notice. Because that registration\n"
        " also suppresses the watcher's reload, the command reloads the `Workspace` itself after\n"
        " writing, after a partial failure too. Its first step, before any git work, is\n"
        " `origin_main_resolves`: when `origin/main` does not resolve, it refuses, deleting\n"
        " nothing, with the failure `ORIGIN_MAIN_UNRESOLVED`, which carries the same refusal\n"
        " wording as the batch's `OriginMainUnresolved`; otherwise the resolved commit is passed\n"
        " to every blob read, so the whole revert compares against one commit. The git and file\n"
        " work runs on the blocking worker pool."),
    async_command<&pr_revert::pr_revert_to_main_batch>(
        "pr_revert_to_main_batch", Admission::repository, {"paths"},
        " Reverts many paths (relative to `data/`) to `origin/main` in one confirmation, for the\n"
        " selectable revert-changes dialog, in place of a loop of `pr_revert_file_to_main` calls.\n"
        " Each path is one file, except a skill's own `SKILL.md`, which widens to the whole skill\n"
        " folder. It shares with `pr_revert_file_to_main` the skill predicate\n"
        " (`skill_id_for_own_skill_md`) and the folder unit (the three steps of\n"
        " `SkillFolderPlan`) but not the routing (`revert_one_path` there, `plan_revert_batch`\n"
        " and `apply_revert_plan` here), so the two change together. Its git and file work runs\n"
        " on the blocking worker pool. Sequence:\n"
        " 1. An empty list answers `Completed` with no outcomes at once, before the lock: no git,\n"
        "    no probe of `origin/main`, no gate.\n"
        " 2. It tries to take `in_flight_write` for the whole batch without waiting; when another\n"
        "    holder has it, it answers `AlreadyRunning` having done nothing, never queued. The\n"
        "    lock is taken, not merely checked: a check would let a pull take it right after and\n"
        "    run over the writes, and a sync cycle falling between the deletes and the approvals\n"
        "    would take each deletion for an outside one. While held, the lock excludes a pull, a\n"
        "    pull-request creation or update and another batch, and the sync cycle defers on it.\n"
        " 3. It resolves `origin/main` before any revert work and passes the commit to every blob\n"
        "    read. When it does not resolve (a fresh clone, no remote, a renamed default branch,\n"
        "    no `.git`), it answers `OriginMainUnresolved` with nothing touched.\n"
        " 4. It validates every path and reads every non-skill path through one blob batch pinned\n"
        "    to that commit; a failure of that process refuses the whole batch before any change.\n"
        " 5. All restores run first (plain writes, then the restore half of each skill unit), all\n"
        "    deletes last (the delete half of each skill unit, then the plain deletes). A failed\n"
        "    restore skips the whole delete phase, so no `Deleted` row stands beside a failed\n"
        "    restore; a skill unit whose delete half was skipped reports its `SKILL.md` path as\n"
        "    `Skipped` too, so that its row in the dialog fails.\n"
        " 6. It reloads the `Workspace` whatever happened (self-writes suppress the watcher); re-\n"
        "    publishes the workflow-type catalog when a `workflow-type.json` was among the paths;\n"
        "    registers the sync delete-approvals (exact, derived from the path mapping) only when\n"
        "    no row is `Failed` or `Skipped`, and only after the deletions; releases\n"
        "    `in_flight_write`; and only then wakes the sync cycle (`wake_sync_cycle`), because a\n"
        "    cycle woken while the lock is held returns early and the wake-up is lost until the\n"
        "    next tick. A partly failed batch registers no approval: its successful deletions\n"
        "    take the normal path of an outside deletion (a clean copy is withdrawn after the\n"
        "    debounce, an edited copy prompts the user).\n"
        " 7. It records one `PrRevertBatch` activity entry: the counts and the failed paths,\n"
        "    never file contents."),
    async_command<&pr_revert::pr_origin_main_resolves>(
        "pr_origin_main_resolves", Admission::repository, {},
        " True when `refs/remotes/origin/main` resolves. The revert dialog asks it at every\n"
        " opening, so that the refusal asking the user to fetch `main` first shows before the\n"
        " destructive confirmation; while the answer is false, the dialog shows that message and\n"
        " keeps its confirmation disabled. The answer is a hint for the interface only: the\n"
        " reference can stop resolving between opening and confirmation, so the batch's own check\n"
        " stays the gate. One `rev-parse`, off the event loop."),
    async_command<&pr_revert::pr_legacy_memories_on_main>(
        "pr_legacy_memories_on_main", Admission::repository, {},
        " The memories that `origin/main` holds only as `CLAUDE.md`, their name before version\n"
        " 2.0. Every revert surface leaves them out and says why; the two local reverts refuse\n"
        " them on their own (`pr::memory_legacy::legacy_only`). The list is empty while\n"
        " `origin/main` does not resolve."),
    async_command<&commands::pr::pull::pr_list_divergent_invalid_files>(
        "pr_list_divergent_invalid_files", Admission::repository, {},
        " Returns, among the paths of `list_files_ahead_of_main`, the files whose disk content\n"
        " fails hard validation or carries conflict markers, except files that are only behind\n"
        " `main` and not edited locally (the next pull clears those), each as a\n"
        " `PrPullBlockedFileDto`. The candidates come from `files_ahead_of_main_impl`, which\n"
        " already drops a file equal to its `origin/main` blob under `file_hash_for_sync`, so a\n"
        " difference of byte-order mark, line endings or trailing newlines alone never reaches the\n"
        " panel. Hard-invalid means a hard validation finding or a structural parse failure, or,\n"
        " for a root side file, a failed strict parse or validation of its own classifier;\n"
        " warnings alone never qualify a file. Markers are checked separately, because a markdown\n"
        " body with markers parses as valid; a file with markers stays listed while the markers\n"
        " remain, so a file left with markers by a crash in the middle of a resolution is listed\n"
        " again at boot. The forced-resolution panel reads this list at boot and after every save.\n"
        " This list gates the composer, pull-request creation and the push of a pending update to\n"
        " an open pull request, and the push floor (`pr::push_floor`) refuses the upload of any\n"
        " such file in `pr_create` and `pr_update` whatever the interface showed. A file that is\n"
        " behind `main` and not edited locally (`main_changed` without `you_changed`) is left out,\n"
        " and never resolved by a per-file revert (that writes main's bytes without moving HEAD,\n"
        " so the file would stay behind); `pr_create` and `pr_update` refuse with `BehindMain`\n"
        " while the tree is behind `origin/main`. Such a file resolves with the next pull, except\n"
        " a tracked file whose only difference from HEAD is line-ending noise on a path that\n"
        " `main` changed: the pull's line-ending repair skips it, the pull answers\n"
        " `WorkingTreeBlocked`, and the panel's per-row revert resolves it. A git question that is\n"
        " not answered fails the command with its text, never an empty list: the gate stays shut."),
    async_command<&pr_upstream::load_upstream_artifact>(
        "load_upstream_artifact", Admission::admission, {"artifact_id"},
        " Reads the artifact's version on `main` from the selected hosting provider. A missing\n"
        " file yields an empty text only when repository access is confirmed with the same\n"
        " credential. Text artifacts keep the lossy UTF-8 rendering."),
    async_command<&pr_upstream::load_upstream_file_by_path>(
        "load_upstream_file_by_path", Admission::admission, {"path"},
        " Reads a file of `main` by its path relative to `data/`, skill asset files included.\n"
        " Binary content is reported as such instead of decoded. A missing file requires verified\n"
        " repository access."),
    async_command<&pr_upstream::load_branch_file_by_path>(
        "load_branch_file_by_path", Admission::admission, {"branch", "path"},
        " Reads a pull-request branch's copy of a file whose working copy has been deleted. A\n"
        " missing branch or file yields empty content only while the repository stays readable."),
    blocking_command<&commands::publishable::skill_pr_files>(
        "skill_pr_files", Admission::repository, {"artifact_id"},
        " Expands one skill id into the per-file operations that the composer's review step lists\n"
        " under its row: `SKILL.md` and every reference file, each with the operation create,\n"
        " update or delete (deletions included, so the user sees what the pull request removes). It\n"
        " uses the same expansion that the push applies (`skill_folder_file_ops`), against\n"
        " `origin/main`, from which new pull requests start. An id that is not a skill answers an\n"
        " empty list; a listing of `main` that git does not answer fails with its text."),
    async_command<&commands::dirty_ops::classify_dirty_ops_command>(
        "classify_dirty_ops", Admission::repository, {"artifact_ids"},
        " Classifies each artifact's working tree against `origin/main`, from local git only (no\n"
        " hosting-service request). For each id: an artifact absent from the workspace is a\n"
        " `Delete`, and when its path is not on `origin/main` either, the delete is a phantom one\n"
        " and is marked `no_op`, so the composer drops it; a file that the workspace holds as not\n"
        " UTF-8 text counts as present, never as a `Delete`, and an `Update` of it is never\n"
        " `no_op`. Otherwise the `origin/main:<path>` blob decides: absent gives `Create`, present\n"
        " gives `Update`, with `no_op` true exactly when the working-tree bytes equal that blob\n"
        " after the normalisation of `file_hash_for_sync` (insensitive to a byte-order mark, CRLF\n"
        " and trailing newlines). `Create` and `Delete` are never `no_op`. A skill is classified as\n"
        " a whole folder with the expansion that the push uses, and its row's operation comes from\n"
        " `SKILL.md` alone. It compares against the fetched `origin/main`, kept current by the\n"
        " pull-request poller's one-minute cycle, not against the live `main` of the hosting\n"
        " service; the behind-main guards cover the gap (the composer's entry is blocked while\n"
        " behind `main`, and `pr_create` and `pr_update` fetch again under the write lock and\n"
        " answer `BehindMain` when the local reference has fallen behind). It needs no token and no\n"
        " origin, and never fails because of git: when git cannot be trusted (`origin/main`\n"
        " unresolved, the blob batch failed, a skill's `ls-tree` failed), a present file is\n"
        " answered `Update` and an absent one a `Delete` marked `no_op`, never a `Create`; the real\n"
        " operation returns as soon as git is reliable again (`classify_one`). So no artifact is\n"
        " answered `Create` unless its absence from `origin/main` was verified."),
    direct_command<&pr_lifecycle::get_pr_log>(
        "get_pr_log", Admission::repository, {},
        " Answers the known pull-request history rows in append order, across all contexts, each\n"
        " with its diagnostic texts emptied and its summary recomputed. Unknown or malformed single\n"
        " rows stay on disk but are left out of the answer; an unreadable, damaged or incompatible\n"
        " document answers a failure and is not reset. The events of the refresh machinery are\n"
        " never persisted."),
    direct_command<&pr_lifecycle::clear_pr_log>(
        "clear_pr_log", Admission::repository, {},
        " Wipes the pull-request activity log; the Activity panel calls it from its clear button\n"
        " after an inline confirmation. The loss is benign: only the visible history goes, and\n"
        " `pr-state.json` is untouched."),
}};

}  // namespace

// Exposes the publishable rows as a view into static storage, so the caller may keep the span but
// must not expect to own or change the entries, whose type is const. Rows appear from
// list_files_ahead_of_main to clear_pr_log as written above. A handler that is not listed in the
// table is not part of what this function returns, even when its header is included here.
std::span<const CommandEntry> publishable_rows() { return kPublishableRows.index().entries; }

}  // namespace veltrix_lib::ipc
