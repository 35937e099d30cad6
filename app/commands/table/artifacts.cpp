// The artifacts: reading, saving, creating, renaming and deleting them, the desktop
// actions, the reload and remount, the queries and the renders.
#include "app/commands/table/families.hpp"

#include "app/commands/application.hpp"
#include "app/commands/artifact_files.hpp"
#include "app/commands/create.hpp"
#include "app/commands/delete.hpp"
#include "app/commands/desktop_files.hpp"
#include "app/commands/last_modified.hpp"
#include "app/commands/queries.hpp"
#include "app/commands/remount.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/render.hpp"
#include "app/commands/save.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace app_commands = commands::application;

// Maps the artifact command names to their handlers in a compile-time table that `artifacts_rows`
// exposes as a span. An edit passes through several rows: `load` gives the text and its
// modification time, `read_front_matter` and `patch_front_matter` work on the unsaved text, the
// render rows preview a draft, and `save` takes the text back with the loaded time and content as
// its conflict baseline. Rename and delete go beyond the file itself, into references and the
// copies in sync targets. The query rows answer from the workspace, which `reload_workspace`
// refreshes from disk and `remount_workspace` replaces.
constexpr CommandTable kArtifactsRows{std::array{
    async_command<&commands::last_modified::list_artifacts_last_modified>(
        "list_artifacts_last_modified", Admission::repository, {},
        " For every loaded artifact, the ISO-8601 committer date of the most recent commit on\n"
        " `origin/main` that touched its file, or null when the file is not on `origin/main` (a\n"
        " local artifact never merged). One batched `git log` walk backs the whole list. The\n"
        " workspace lock is held only while the pairs of artifact identity and data-relative path\n"
        " and the data folder's path are copied, and is released before the walk. Like every\n"
        " command that runs `git`, it is asynchronous and does its git work on the blocking worker\n"
        " pool: a direct command runs on the window's event-loop thread, where a git child freezes\n"
        " the window until it exits, and git run inline in an asynchronous task occupies a runtime\n"
        " worker for as long as it takes."),
    direct_command<&commands::load>("load", Admission::repository, {"id"},
                                    " Loads one artifact's raw file text and mtime."),
    blocking_command<&commands::read_front_matter>(
        "read_front_matter", Admission::none, {"id", "text"},
        " Reads the front matter of an unsaved text of the artifact as the core's reader of its kind\n"
        " does: every top-level key with the type of its value, its text and its lines, and the\n"
        " reader's refusal with its line and key. A pure function of the text; the page asks once\n"
        " typing pauses and shows and judges the fields from it. It runs on a blocking worker: a\n"
        " flow's or a context's whole text is read, a tenth of a second at ten thousand values."),
    blocking_command<&commands::patch_front_matter>(
        "patch_front_matter", Admission::none, {"id", "text", "edits"},
        " Writes field edits into an unsaved text of the artifact, as the one writer of front matter:\n"
        " each edited key's lines are replaced by it printed in its old style, a removed key's lines\n"
        " go, a new key is appended after the last in the file's own list style; comments, blank\n"
        " lines, every other key and the byte-order mark stay byte for byte, and line breaks are\n"
        " written as line feeds. A text without a front matter is given one after its mark. Where\n"
        " no patch reads back as the edited document the front matter is printed whole and the\n"
        " answer says why. Fails with the reader's message when the YAML does not read or holds a\n"
        " key twice. A pure function of the text; it runs on a blocking worker, as a context's\n"
        " whole text is read and written."),
    blocking_command<&commands::save>(
        "save", Admission::repository, {"id", "text", "expected_mtime_ms", "expected_disk_text"},
        " Saves the artifact's raw text to disk, verbatim and atomically. `expected_mtime_ms` is\n"
        " the modification time with which the canvas loaded the file: the baseline of the\n"
        " stale-time conflict test, so a save after an external edit (a sync pull that rewrote\n"
        " the data folder included) is caught even when the workspace has reloaded since. Null\n"
        " falls back to the workspace's own recorded time; only callers that skip the canvas\n"
        " check pass null. `expected_disk_text` is the canvas's baseline, the content it\n"
        " believes is on disk: when present, a newer modification time raises a conflict only\n"
        " if the disk content actually differs from it under the normalised comparison, so an\n"
        " echo of the atomic write, an external touch without change or a rewrite from CRLF\n"
        " that moves the time without changing the content raises no conflict; null keeps the\n"
        " time-only test. A missing clone also blocks native repository work until recovery\n"
        " rebuilds the runtime, and that obligation outlives later inspection errors in the\n"
        " interface."),
    blocking_command<&commands::create_artifact_invoke>(
        "create_artifact", Admission::repository, {"spec"},
        " Creates a new artifact from a typed spec and returns its id."),
    blocking_command<&commands::rename::rename>(
        "rename", Admission::repository, {"id", "new_slug"},
        " Renames an artifact and carries the change to every artifact that references it. It takes\n"
        " only the identity and the new slug, with no `name` parameter, and never handles a skill's\n"
        " or agent's `name`. Making the `name` follow the new slug is a separate save by the\n"
        " interface after the command succeeds, so a failure there leaves the rename intact. A\n"
        " captured rename (every kind but a context; a skill as its `SKILL.md` pair) records the\n"
        " move in the rename ledger at the moment it performs it. The ledger lives in the\n"
        " application's configuration folder, not in the data folder, so no self-write is recorded\n"
        " for it. Git cannot pair an untracked new path with a deleted old path; without this record\n"
        " the pull-request composer could never fold the deletion of the old path and the creation\n"
        " of the new one into one renamed row. A failure to save the ledger is not fatal and is only\n"
        " logged as a warning: the rename has succeeded, and `pr_list_renames` heals itself against\n"
        " git on every read, so a lost write costs only that one renamed grouping, which degrades to\n"
        " a deleted row and a new row. The old path disappears from the data folder, which the sync\n"
        " cycle would otherwise read as an external delete and answer by withdrawing the copies\n"
        " after the debounce, even when they were edited at the destination. An in-app rename is\n"
        " authoritative: when there is a capture and the delete approval of the old identity yields\n"
        " one (for a skill its whole `skills/<slug>/` folder, `SKILL.md` and assets, with the Codex\n"
        " and Antigravity copies, since approvals go by path prefix), the command pushes that\n"
        " approval onto the sync runtime and wakes the sync poller, so the old copies come down on\n"
        " the next cycle instead of after the period plus the debounce; a poisoned sync-runtime lock\n"
        " skips both steps. A context rename has no capture and registers nothing."),
    blocking_command<&commands::delete_artifact>(
        "delete", Admission::repository, {"id", "delete_from_targets"},
        " Deletes an artifact and reports every artifact left referencing it. `delete_from_targets`\n"
        " matters only for deleting a whole context, the one operation whose cascade reaches real\n"
        " work repositories. With `true` (the interface's default choice; the argument is always\n"
        " sent): the context's folder `contexts/<slug>/` is removed from the data folder and the\n"
        " resulting target-side outbound deletions are approved in advance, so the deployed copies\n"
        " are removed from every active target (the cascading-delete fan-out plus the next poll\n"
        " cycle carry out the confirmed deletion); targets stay configured and conflicts are\n"
        " untouched. This approval for the empty path prefix follows a successful folder delete and\n"
        " expires after `DELETE_APPROVAL_TTL`, 120 seconds; a copy reached later (a paused target or\n"
        " sync, a long pull) takes the external-delete path. With `false` the deployed copies are\n"
        " kept: every target of the context is unlinked first (its files intact), and only when\n"
        " every unlink succeeded is `contexts/<slug>/` removed, without approving any target-side\n"
        " deletion. Unlinking first means that a failed removal never leaves a linked target whose\n"
        " copies the next cycle would delete. Withholding the approval alone would not keep them (an\n"
        " unapproved outbound deletion of clean copies propagates silently), so before the unlinking\n"
        " the context is also marked as a suppressed teardown: no cycle may raise, prompt for or\n"
        " carry out an outbound deletion for it. One operation, the context delete that keeps the\n"
        " targets, owns this whole order. For every other kind the flag has no effect: deleting a\n"
        " deployable always cascades, since the data folder is canonical and a per-file keep policy\n"
        " would be incoherent (to keep a deployable in one target, that target is paused first).\n"
        " Only a context delete offers the user the choice between deleting and keeping; every other\n"
        " in-app delete approves its own deletion in advance, so its copies go without a second\n"
        " confirmation. The default cascade stays the opposite of `remove_target`, which unlinks a\n"
        " target and never touches its files; neither side is brought into line with the other."),
    direct_command<&commands::open_in_explorer>("open_in_explorer", Admission::none, {"id"},
                                                " Opens the artifact's location in the file manager."),
    direct_command<&commands::copy_file>("copy_file", Admission::repository, {"id"},
                                         " Copies the artifact's file (or skill folder) onto the clipboard."),
    direct_command<&app_commands::open_url>(
        "open_url", Admission::none, {"url"},
        " Opens a web address in the user's browser. Only `http://` and `https://` addresses\n"
        " without a double quote are opened. The browser program (the desktop's `xdg-open`, else\n"
        " the first installed browser) is started directly with the address as its one argument,\n"
        " never through a shell, so an ampersand in it is passed intact."),
    blocking_command<&commands::reload_workspace>(
        "reload_workspace", Admission::repository, {},
        " Re-runs the eager load so the workspace mirrors what is on disk."),
    async_command<&commands::remount::remount_workspace>(
        "remount_workspace", Admission::request, {"repo_root"},
        " Called by the data-folder wizard with the validated path that was just persisted (the\n"
        " value stored in `data-folder.json`); that path is the data root itself, as at set-up.\n"
        " It waits for running commands and background cycles before changing managed state, and\n"
        " keeps exclusive access through its blocking worker. A path that is not the saved clone is\n"
        " refused and leaves the mounted workspace as it was."),
    blocking_command<&commands::search_index>("search_index", Admission::repository, {},
                                              " Returns the corpus the search palette fuzzy-matches against."),
    direct_command<&commands::segment_content>(
        "segment_content", Admission::none, {"body"},
        " Partitions a content body into ordered emitted / not-emitted segments."),
    direct_command<&commands::segment_content_tree>(
        "segment_content_tree", Admission::none, {"body"},
        " Extracts the depth-limited tag tree of a content body: the rows of the hierarchical\n"
        " selection tree of an `xml_filter` input."),
    direct_command<&commands::filter_content_xml>(
        "filter_content_xml", Admission::none, {"body", "paths"},
        " Filters a content body down to the elements selected by dotted tag paths; paths that\n"
        " name no element come back in `missing` for the caller to preserve."),
    direct_command<&commands::referrers>("referrers", Admission::repository, {"id"},
                                         " Returns every artifact that references `id`."),
    direct_command<&commands::dependency_closure>(
        "dependency_closure", Admission::repository, {"id"},
        " Returns the artifacts that `id` references transitively: the forward complement of\n"
        " `referrers`, used by the interface's cross-artifact notice gate."),
    direct_command<&commands::convert_context_value>(
        "convert_context_value", Admission::repository, {"value", "target"},
        " Converts a context value to another of the four context-value types, following the\n"
        " conversion matrix between them."),
    direct_command<&commands::context_key_usage>(
        "context_key_usage", Admission::repository, {"id"},
        " Returns each of a context's used keys with the count of flows that use it."),
    direct_command<&commands::render_prompt>(
        "render_prompt", Admission::repository, {"text"},
        " Renders an unsaved prompt draft's text against the workspace corpus."),
    direct_command<&commands::render_flow>(
        "render_flow", Admission::repository, {"text", "inputs"},
        " Renders an unsaved flow draft's text against the workspace corpus, with the\n"
        " exercise-time input values that the caller supplies."),
}};

}  // namespace

// The length of a `std::array` is part of its type, so this table of 23 rows and a shorter one
// hold arrays of different types. Returning a span with a run-time length hides that difference,
// and rows can be added or removed above without changing this signature. The elements are const,
// so a caller can read the rows but cannot alter them through the span.
std::span<const CommandEntry> artifacts_rows() { return kArtifactsRows.index().entries; }

}  // namespace veltrix_lib::ipc
