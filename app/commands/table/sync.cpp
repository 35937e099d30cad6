// The sync targets and the sync itself.
#include "app/commands/table/families.hpp"

#include "app/commands/sync.hpp"
#include "app/commands/sync_run.hpp"
#include "app/sync/registry.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

// Each row ties a handler, passed as a template argument, to the name it is called by, its
// admission, its argument names and its help text. A renamed handler stops the build, but the
// quoted name and argument names are plain strings, so the compiler won't notice if they drift
// from what callers send. `std::array` deduces its element type from the rows, so the three
// helpers have to yield one type whatever the handler's signature. Changes to targets and pause
// switches use `in_order_command`, the two passes that may read a target's repository with git use
// `async_command`, and the rest use `direct_command`.
constexpr CommandTable kSyncRows{std::array{
    direct_command<&commands::target::list_targets>(
        "list_targets", Admission::repository, {"context"},
        " Lists the configured targets of `context`, a context slug or \"global\". For \"global\" the\n"
        " read-only, auto-detected target of `<home>/.claude/` comes first, ahead of the configured\n"
        " rows."),
    in_order_command<&commands::target::add_target>(
        "add_target", Admission::repository, {"context", "path", "label", "data_folder_path"},
        " Adds a new target to `context` after checking that `path` exists and is a directory, and\n"
        " that it is not `/`, a folder of /proc, /sys or /dev (or one reached through a link there),\n"
        " the mounted data clone, a folder inside it or a folder that holds it, whatever\n"
        " `data_folder_path` names (a folder it names is kept apart from as well). It\n"
        " refuses to configure a target on the built-in `global` context, whose target is\n"
        " auto-detected and read-only. A folder already configured in any context, this one or\n"
        " another, is answered with the outcome `Duplicate`, a success value and not a failure, so\n"
        " that every caller can name the owning context. After adding, it wakes the sync poller,\n"
        " so the new target's initial sync starts on the next cycle. `data_folder_path` is the\n"
        " legacy pre-mount form (the first-run wizard once added targets before the workspace was\n"
        " mounted); every current caller passes null."),
    in_order_command<&commands::target::remove_target>(
        "remove_target", Admission::repository, {"target_id", "data_folder_path"},
        " Removes a target; its snapshots (its record in the `sync-state/` folder, which\n"
        " `sync-state.json` names) are pruned, best effort, after the removal has been committed\n"
        " (`remove_target_inner`). The target's files are left\n"
        " untouched: removing a target only ends the sync. Deleting a context, by contrast,\n"
        " removes its files from its targets by default (the `delete` command).\n"
        " `data_folder_path` is the legacy pre-mount form; every current caller passes null."),
    in_order_command<&commands::target::reconfigure_target>(
        "reconfigure_target", Admission::repository, {"target_id", "new_path", "new_label"},
        " Overrides the target's path, its label or both, and returns the updated target; a new path\n"
        " meets the checks of `add_target`. The\n"
        " target's sync state survives, so the next cycle syncs from the new path against the\n"
        " prior baseline instead of starting a fresh initial sync; the rows of a moved target\n"
        " forget where their copies were, since that knowledge concerns the previous folder. It\n"
        " emits `SyncEvent::TargetReconfigured` and wakes the sync poller."),
    in_order_command<&commands::target::pause_target>(
        "pause_target", Admission::repository, {"target_id"},
        " Pauses one target and emits `SyncEvent::TargetPaused`."),
    in_order_command<&commands::target::resume_target>(
        "resume_target", Admission::repository, {"target_id"},
        " Resumes one target, emits `SyncEvent::TargetResumed` and wakes the sync poller, so\n"
        " pushes and pulls resume at once. A target whose folder `add_target` would refuse beside\n"
        " the mounted clone (the clone, a folder in it or around it, `/`, or one of /proc, /sys or\n"
        " /dev) stays paused and the command answers `add_target`'s text."),
    in_order_command<&commands::target::pause_all>(
        "pause_all", Admission::repository, {},
        " Turns the global pause-all switch on: every target of every context is paused, the\n"
        " global auto-target included."),
    in_order_command<&commands::target::resume_all>(
        "resume_all", Admission::repository, {},
        " Turns the global switch off and wakes the sync poller, so deferred pushes and pulls\n"
        " resume at once."),
    in_order_command<&commands::target::record_target_auto_added>(
        "record_target_auto_added", Admission::repository, {"target_id", "context"},
        " Records in the activity log and emits `SyncEvent::TargetAutoAdded` for a target that\n"
        " the interface's new-targets auto-sync has just added; the interface calls it right after\n"
        " `add_target`, so that the otherwise silent automatic add leaves an activity entry. It is\n"
        " the audit record only: the add has already woken the sync poller, which runs the\n"
        " initial sync. An id that is not a registered target of `context` is refused as unknown."),
    async_command<&commands::sync::sync_push_artifact>(
        "sync_push_artifact", Admission::repository, {"id"},
        " Pushes a freshly saved deployable artifact to every active target of its context\n"
        " (outbound, with the anti-loop guard); for composition kinds it does nothing, since sync\n"
        " handles deployables only. An id the workspace does not hold fails with \"artifact not\n"
        " found: <its path>\", as nothing was saved there to push. It goes through `push_file`,\n"
        " whose draft gate undeploys the copy of a draft instead of writing it, so a draft never\n"
        " reaches a target. It returns success as soon as the per-target writes are done; a\n"
        " failure on one target is reported as `SyncEvent::PushFailed`, never in the result, and\n"
        " the interface calls the command without waiting on it. It may read a target's\n"
        " repository with git, so it runs off the event loop."),
    async_command<&commands::sync::sync_target>(
        "sync_target", Admission::repository, {"target_id"},
        " Runs an immediate sync of one target (the interface's sync-now button). The target's\n"
        " context and path come from `sync-targets.json`, or, for the global auto-target, from the\n"
        " synthesized `<home>/.claude/`; the pass is the same `sync_target_once` pass that the sync\n"
        " poller runs. Afterwards it wakes the sync poller for the target's context alone (the\n"
        " other contexts' next cycle only looks), so the next scheduled cycle does not repeat the\n"
        " work. It answers the target's whole state, whether the call wrote, joined a\n"
        " run in flight or found nothing to do: the copies written, the copies in place, every\n"
        " source of the context not deployable (its validation refuses it) and every copy that\n"
        " failed, each with its reason, with a summary such as \"Synced <target>: 41 copies\n"
        " written, 60 in place, 2 sources not deployable\". A run that could not run, or failed\n"
        " with no copy to name, fails with the core's own text. The pass reads the target's\n"
        " repository with git, so it runs off the event loop."),
    direct_command<&commands::sync::sync_status>(
        "sync_status", Admission::repository, {"context"},
        " Returns the sync state of every (target, artifact) pair, derived from the stored sync\n"
        " state (`sync-state.json` and the per-target records of the `sync-state/` folder beside it);\n"
        " the interface reads it at boot so that its indicators show the state on disk without\n"
        " waiting for the next cycle's events. The latest outcomes of the running distribution,\n"
        " failures included, override the persisted snapshots, so a lost notification is made good\n"
        " by calling this command again. Every other persisted snapshot reads as `Synced` (the\n"
        " `SyncFileStateDto` state), because a snapshot records an earlier comparison: a pair that\n"
        " has diverged since is written or reported by the next cycle, and a stale `Synced` for up\n"
        " to one poller interval after a restart is accepted. The files of a skill's\n"
        " `references/*` subtree share their skill's artifact id, and the command returns one row\n"
        " per (target_id, artifact_id). A null `context` returns the entries of every context; a\n"
        " slug restricts them to that context. Each row says whether a copy of the artifact is\n"
        " recorded in the target (`copy_in_place`): a pair the outcomes alone know has none, so\n"
        " a not deployable artifact is told apart where it keeps its last valid copy and where\n"
        " it was never deployed."),
    direct_command<&commands::sync::list_synced_files>(
        "list_synced_files", Admission::repository, {"context"},
        " Returns the absolute paths of every file that the program tracks as synced into the\n"
        " targets of `context`: the deployed files under each target root. For \"global\" these are\n"
        " the managed files under `<home>/.claude/` (the auto-target's real root is `<home>/`, and\n"
        " its recorded relative paths already carry the `.claude/` prefix); the global context's\n"
        " copy-related-locations action uses this list. Each path joins an active target's real\n"
        " root (from `list_active_targets`, which resolves the global auto-target to `<home>/`)\n"
        " with the file's deployed target-relative path, obtained by passing the recorded key\n"
        " (relative to `data/contexts/<ctx>/`) through `map_for_push`, so the `.claude/` prefix and\n"
        " the special case of the global memory match the push exactly. The list is free of\n"
        " duplicates and sorted; it is empty when nothing has synced yet."),
    direct_command<&commands::sync::sync_pending_conflicts>(
        "sync_pending_conflicts", Admission::repository, {"keys"},
        " Returns the pending N-way sync conflicts, for the interface's conflict store and title-bar\n"
        " conflict indicator at boot and after a remount. It reads the `SyncRuntime::active_conflicts`\n"
        " mirror, which is maintained at the `log_and_emit` choke point, in (context, relative_path)\n"
        " order. With `keys` null it returns every pending conflict; with a list, the conflicts under\n"
        " those keys (the full bodies that the index of `sync_conflict_index` shows to be new or\n"
        " changed). Distribution no longer detects collisions, so after a fresh start of the program\n"
        " it returns none."),
    direct_command<&commands::sync::sync_conflict_index>(
        "sync_conflict_index", Admission::repository, {},
        " Returns the pending-conflict index without bodies; full bodies are fetched separately, only\n"
        " for keys that are new or whose revision changed. Each refresh of the interface reads it\n"
        " together with `sync_status`."),
    direct_command<&commands::sync::sync_eclipsed_provider_copies>(
        "sync_eclipsed_provider_copies", Admission::repository, {},
        " Returns the provider copies that are currently eclipsed (a sibling `AGENTS.override.md`\n"
        " takes precedence, so the deployed `AGENTS.md` has no effect), for the informational section\n"
        " of the interface."),
    direct_command<&commands::sync::get_sync_log>(
        "get_sync_log", Admission::repository, {"context"},
        " Returns the activity log entries. With a `context`, the result holds the entries whose\n"
        " derived context is that slug plus the entries without a context (`GlobalPauseChanged`),\n"
        " so the per-context activity panel also shows a global pause. With `context` null, every\n"
        " known row is returned in append order, oldest first. Unknown or malformed rows stay on\n"
        " disk and are left out of this view; an unreadable, damaged or incompatible log document\n"
        " is an error, and the document is not reset."),
    direct_command<&commands::sync::clear_sync_log>(
        "clear_sync_log", Admission::repository, {},
        " Empties the activity log across every context (the activity panel's clear action)."),
    direct_command<&commands::sync::confirm_sync_delete>(
        "confirm_sync_delete", Admission::repository, {"context", "relative_path", "target_id", "provider"},
        " Confirms a pending target-side deletion: runs the deferred `OutboundDelete` for every target\n"
        " of the pending entry, or only for `target_id` when it is given, drops the snapshot and clears\n"
        " the pending entry. Distribution no longer registers pending deletions, so after a fresh\n"
        " start of the program there is none to confirm."),
    direct_command<&commands::sync::decline_sync_delete>(
        "decline_sync_delete", Admission::repository, {"context", "relative_path", "provider"},
        " Declines a pending target-side deletion, the user keeping the file in the targets: records\n"
        " the decline and clears the pending entry. After a fresh start of the program there is none\n"
        " to decline."),
}};

}  // namespace

// The table has internal linkage, so other translation units reach these rows through this
// function. The span owns no rows and copies none; the table behind it is a namespace-scope
// constant that lives as long as the program. A new sync command therefore needs only its row
// above, as the size of the array is deduced and no count is kept by hand.
std::span<const CommandEntry> sync_rows() { return kSyncRows.index().entries; }

}  // namespace veltrix_lib::ipc
