#include "app/commands/command_table.hpp"

#include "app/commands/app_update.hpp"
#include "app/commands/application.hpp"
#include "app/commands/artifact_files.hpp"
#include "app/side_files/categories.hpp"
#include "app/commands/create.hpp"
#include "app/data_folder/folder.hpp"
#include "app/commands/delete.hpp"
#include "app/commands/desktop_files.hpp"
#include "app/commands/dirty_ops.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/drift.hpp"
#include "app/commands/git_probe.hpp"
#include "app/commands/invalid_imports.hpp"
#include "app/commands/last_modified.hpp"
#include "app/commands/list.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/commands/navigation_preferences.hpp"
#include "app/side_files/origins.hpp"
#include "app/commands/pr/attribution.hpp"
#include "app/commands/pr/azure_sign_in.hpp"
#include "app/commands/pr/close.hpp"
#include "app/commands/pr/create.hpp"
#include "app/commands/pr/git_identity.hpp"
#include "app/commands/pr/lifecycle.hpp"
#include "app/commands/pr/origin.hpp"
#include "app/commands/pr/publication.hpp"
#include "app/commands/pr/pull.hpp"
#include "app/commands/pr/revert.hpp"
#include "app/commands/pr/session_probe.hpp"
#include "app/commands/pr/setup_pat.hpp"
#include "app/commands/pr/update.hpp"
#include "app/commands/pr/upstream.hpp"
#include "app/commands/protocol.hpp"
#include "app/pr/publishable.hpp"
#include "app/commands/queries.hpp"
#include "app/commands/remount.hpp"
#include "app/commands/rename.hpp"
#include "app/pr/renames.hpp"
#include "app/commands/render.hpp"
#include "app/commands/repository_change.hpp"
#include "app/commands/save.hpp"
#include "app/commands/skill_asset_commands.hpp"
#include "app/commands/skill_asset_merge.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/sync_run.hpp"
#include "app/sync/registry.hpp"
#include "app/commands/target_scan.hpp"
#include "app/commands/triage.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace app_commands = commands::application;
namespace azure_sign_in = commands::pr::azure_sign_in;
namespace data_folder_commands = commands::data_folder;
namespace pr_lifecycle = commands::pr::lifecycle;
namespace pr_attribution = commands::pr::attribution;
namespace pr_revert = commands::pr::revert;
namespace pr_upstream = commands::pr::upstream;
namespace target_scan_commands = commands::target_scan;

constexpr CommandTable kTable{std::array{
    async_command<&commands::app_update::install_app_update>(
        "install_app_update", Admission::request, {"rid", "on_progress"},
        " Installs only an update resource that the configured, signed update feed returned,\n"
        " identified by `rid`, and reports progress through `on_progress`. Download and\n"
        " signature verification happen before the repository barrier is taken. The barrier\n"
        " (exclusive access to the repository) is then held on the blocking installer worker\n"
        " through the relaunch, so that an abandoned web view cannot admit new writes while that\n"
        " worker replaces the application."),
    direct_command<&data_folder_commands::repository_context>(
        "repository_context", Admission::none, {},
        " Returns an opaque token for the mounted runtime, even while the runtime is replacing\n"
        " repositories. The IPC bridge attaches this token to repository requests\n"
        " (`x-veltrix-repository-context`)."),
    direct_command<&data_folder_commands::data_folder_boot>(
        "data_folder_boot", Admission::inspection, {},
        " Reads the boot selection and the mounted state without repairing or resetting anything.\n"
        " A recovery result must never be rendered as the first-use wizard. Its body cannot fail:\n"
        " its result is the record itself."),
    async_command<&commands::repository_change::prepare_repository_change>(
        "prepare_repository_change", Admission::inspection, {"path"}, ""),
    async_command<&commands::repository_change::confirm_repository_change>(
        "confirm_repository_change", Admission::request, {"id"}, ""),
    async_command<&commands::repository_change::recover_repository_change>(
        "recover_repository_change", Admission::request, {}, ""),
    direct_command<&commands::repository_change::pending_repository_change>(
        "pending_repository_change", Admission::inspection, {}, ""),
    direct_command<&commands::repository_change::repository_change_outcome>(
        "repository_change_outcome", Admission::none, {"id"},
        " Reads the outcome of the change with the given `id`. A lost response must be reconciled\n"
        " even after the old web-view context was invalidated, so the command takes no repository\n"
        " guard and no context token; the identifier only reads its outcome and cannot mount or\n"
        " write a clone."),
    async_command<&commands::navigation_preferences::check_ui_preferences_file>(
        "check_ui_preferences_file", Admission::inspection, {},
        " Answers whether the interface preferences file exists. Global preferences remain\n"
        " readable during repository recovery so that the interface can keep the selected\n"
        " language. Presence comes from a strict disk read, never from the key-value store's\n"
        " cache, which may be empty after an ignored deserialization error."),
    async_command<&commands::navigation_preferences::get_navigation_preferences>(
        "get_navigation_preferences", Admission::repository, {}, ""),
    async_command<&commands::navigation_preferences::save_navigation_preferences>(
        "save_navigation_preferences", Admission::repository, {"preferences"}, ""),
    blocking_command<&commands::list>(
        "list", Admission::repository, {},
        " Lists every artifact's sidebar summary, including one whose file is not UTF-8 text."),
    async_command<&commands::pr::git_identity::configure_git_identity>(
        "configure_git_identity", Admission::admission, {"context", "name", "email"}, ""),
    direct_command<&commands::pr::publication::pr_publication_status>("pr_publication_status",
                                                                      Admission::repository, {}, ""),
    async_command<&commands::pr::publication::pr_reconcile_publication>("pr_reconcile_publication",
                                                                        Admission::repository, {}, ""),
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
    direct_command<&commands::categories::categories_registry_wrapper>(
        "categories_registry", Admission::repository, {},
        " Reads the categories registry from disk on every call; the interface caches the answer\n"
        " under the query key `[\"categories\"]`."),
    direct_command<&commands::categories::save_categories_registry_wrapper>(
        "save_categories_registry", Admission::repository, {"entries", "expected_hash"},
        " Saves the registry, guarded by `expected_hash`, the hash that the caller's last read\n"
        " returned; null stands for a file that did not exist."),
    async_command<&commands::categories::categories_registry_status>(
        "categories_registry_status", Admission::repository, {},
        " The registry's pull-request status, a publishable signal kept beside the artifacts,\n"
        " because the registry never receives a synthetic artifact identity (`ArtifactId`). It\n"
        " answers four facts: whether the registry diverges from `origin/main`, the create, update\n"
        " or delete operation that a push would apply, whether it is blocked as invalid, and the\n"
        " open pull request that already holds it, read from `pr-state.json` under the plain\n"
        " relative path `categories.yaml`, where the pull-request attribution records it. The\n"
        " composer draws its dedicated registry row from this answer. The artifact surfaces\n"
        " (`list_publishable_ids` and the building of a pull request's file list) handle only\n"
        " paths that resolve to an artifact and must stay so: a registry special case there would\n"
        " show the registry a second time, as an artifact row. The command is asynchronous because\n"
        " it runs read-only git (`git show`, `cat-file`) on a blocking worker, never on the event\n"
        " loop."),
    direct_command<&commands::memory_meta::memory_meta_wrapper>(
        "memory_meta", Admission::repository, {},
        " Reads the memory-metadata sidecar from disk on every call, as for `categories.yaml`; the\n"
        " interface caches it under `[\"memory-meta\"]`. The sidecar is not an artifact and has no\n"
        " copy in the `Workspace`, so nothing in the core caches it and `reload_workspace` never\n"
        " refreshes it: every call reads the disk."),
    async_command<&commands::memory_meta::save_memory_meta>(
        "save_memory_meta", Admission::repository, {"entries", "expected_hash"},
        " Saves the sidecar, guarded by `expected_hash` exactly as `save_categories_registry` is.\n"
        " The draft flag decides whether a memory deploys (a memory's file deploys byte for byte, a\n"
        " draft one must not), and it lives in the sidecar, outside the memory's file, so no file\n"
        " save would push for it. Therefore, after a successful save, every memory whose draft\n"
        " flag flipped is pushed through the sync engine's push of a single file, whose own gate\n"
        " undeploys a memory that became a draft (a pre-approved outbound delete, then a wake-up\n"
        " of the sync cycle) or deploys again one that is no longer a draft. When this fast path\n"
        " cannot run, the periodic sync cycle is the safety net: the undeploy dropped the copy's\n"
        " snapshot, so the cycle classifies a memory that is no longer a draft as a new outbound\n"
        " file."),
    async_command<&commands::memory_meta::memory_meta_status>(
        "memory_meta_status", Admission::repository, {},
        " The sidecar's pull-request status, the exact twin of `categories_registry_status` (same\n"
        " record, same facts). The sidecar never receives a synthetic `ArtifactId`, and the\n"
        " artifact surfaces are not touched for it. It feeds the composer's memory-metadata row; on\n"
        " a push, `include_memory_meta` of `PrBucketSpec` expands into one path-only operation\n"
        " derived at push time, and a blocked sidecar refuses the push. At most one bucket may\n"
        " carry the sidecar, and since the sidecar has no identity the prevention of stacked pull\n"
        " requests is keyed by the plain path `memory-meta.yaml`. Asynchronous for the same reason\n"
        " as `categories_registry_status`: read-only git on a blocking worker, never on the event\n"
        " loop."),
    direct_command<&commands::skill_assets::list_skill_assets>(
        "list_skill_assets", Admission::repository, {"id"},
        " Lists a skill's asset files as sorted POSIX-relative paths. It reads the skill folder on\n"
        " disk on every call and caches nothing; the list is not part of the `Workspace`, so every\n"
        " writer of assets has to invalidate any copy of the list that a caller keeps."),
    direct_command<&commands::skill_assets::read_skill_asset>("read_skill_asset", Admission::repository, {"id", "rel"},
                                                              " Reads one skill asset file's text."),
    direct_command<&commands::read_working_file_by_path>(
        "read_working_file_by_path", Admission::repository, {"path"},
        " Reads any file under the data folder by data-relative path for the diff editor's\n"
        " modified side; the path-keyed twin of `read_skill_asset`. It is not scoped to a skill\n"
        " and does not refuse `SKILL.md`; it reads raw bytes, so a binary file reports\n"
        " `is_binary` true instead of failing. An absent path yields `exists` false with an\n"
        " empty text. `path` is checked against escapes: a path with `..`, an absolute path or\n"
        " a backslash is refused, and so is git's own folder `.git`; a symbolic link is never\n"
        " followed."),
    async_command<&commands::skill_assets::create_skill_asset>(
        "create_skill_asset", Admission::repository, {"id", "rel"},
        " Creates a new, empty asset file in the skill's folder and then deploys it at once to\n"
        " every active target of the skill's context (edits of reference files sync on edit, not\n"
        " on the next poll). The push is fire-and-forget: a failed target write surfaces as a sync\n"
        " event and never fails the creation."),
    async_command<&commands::skill_assets::save_skill_asset>(
        "save_skill_asset", Admission::repository, {"id", "rel", "text"},
        " Writes an asset file's text verbatim and atomically, then deploys it at once to every\n"
        " active target of the skill's context, fire-and-forget as for `create_skill_asset`."),
    async_command<&commands::skill_assets::delete_skill_asset>(
        "delete_skill_asset", Admission::repository, {"id", "rel"},
        " Deletes one skill asset from VelData and then requests removal of its managed copies. An\n"
        " invalid governing `SKILL.md` keeps the last installation and reports a synchronization\n"
        " failure without undoing the source edit. Only the Claude copy goes at once; the Codex\n"
        " copy (`.agents/skills/<slug>/…`) and, for a global skill, the Antigravity copy\n"
        " (`.gemini/config/skills/<slug>/…`) are retired by the next cycle under the exact delete\n"
        " approval that `delete_asset_from_targets` registers, without a confirmation dialog even\n"
        " when they were edited there. The command itself stays a thin shim: the approval lives in\n"
        " that one fan-out, which `rename_skill_asset` shares."),
    async_command<&commands::skill_assets::rename_skill_asset>(
        "rename_skill_asset", Admission::repository, {"id", "from", "to"},
        " Renames (moves) one asset file and, when `SKILL.md` is valid, mirrors the move to every\n"
        " active target: the old projection is deleted and the new file pushed. An invalid\n"
        " `SKILL.md` keeps the deployed copies and reports a synchronization failure. The old\n"
        " path's Codex and Antigravity copies are retired by the next cycle under the exact\n"
        " approval that `delete_asset_from_targets` registers, and the new path's copies are\n"
        " written by that same cycle."),
    async_command<&commands::skill_assets::merge_three_way_command>(
        "merge_three_way", Admission::none, {"base", "disk", "mine"},
        " Merges three texts for the skill-asset conflict resolver. `disk` (the external version\n"
        " on disk) becomes the side marked `<<<<<<< main`, `mine` (the user's unsaved draft) the\n"
        " side marked `>>>>>>> mine`, and `base` (the content when the tab was opened) is the\n"
        " common ancestor. The result is the merged text: a clean union when the edits do not\n"
        " overlap, else a buffer with conflict markers, the shape that the interface's conflict\n"
        " resolver parses. The command runs `git merge-file` on the blocking worker pool and is\n"
        " asynchronous because no direct command may block the event loop on a git child."),
    direct_command<&commands::skill_assets::reveal_skill_file>(
        "reveal_skill_file", Admission::repository, {"id", "rel"},
        " Shows one of a skill's files, `SKILL.md` or an asset, in the file manager with that file\n"
        " selected."),
    direct_command<&commands::target::list_targets>(
        "list_targets", Admission::repository, {"context"},
        " Lists the configured targets of `context`, a context slug or \"global\". For \"global\" the\n"
        " read-only, auto-detected target of `<home>/.claude/` comes first, ahead of the configured\n"
        " rows."),
    direct_command<&commands::target::add_target>(
        "add_target", Admission::repository, {"context", "path", "label", "data_folder_path"},
        " Adds a new target to `context` after checking that `path` exists and is a directory, and\n"
        " that it is not `/`, the data clone, a folder inside it or a folder that holds it. It\n"
        " refuses to configure a target on the built-in `global` context, whose target is\n"
        " auto-detected and read-only. A folder already configured in any context, this one or\n"
        " another, is answered with the outcome `Duplicate`, a success value and not a failure, so\n"
        " that every caller can name the owning context. After adding, it wakes the sync poller,\n"
        " so the new target's initial sync starts on the next cycle. `data_folder_path` is the\n"
        " legacy pre-mount form (the first-run wizard once added targets before the workspace was\n"
        " mounted); every current caller passes null."),
    direct_command<&commands::target::remove_target>(
        "remove_target", Admission::repository, {"target_id", "data_folder_path"},
        " Removes a target; its snapshots in `sync-state.json` are pruned, best effort, after the\n"
        " removal has been committed (`remove_target_inner`). The target's files are left\n"
        " untouched: removing a target only ends the sync. Deleting a context, by contrast,\n"
        " removes its files from its targets by default (the `delete` command).\n"
        " `data_folder_path` is the legacy pre-mount form; every current caller passes null."),
    direct_command<&commands::target::reconfigure_target>(
        "reconfigure_target", Admission::repository, {"target_id", "new_path", "new_label"},
        " Overrides the target's path, its label or both, and returns the updated target; a new path\n"
        " meets the checks of `add_target`. The\n"
        " target's sync state survives, so the next cycle syncs from the new path against the\n"
        " prior baseline instead of starting a fresh initial sync; the rows of a moved target\n"
        " forget where their copies were, since that knowledge concerns the previous folder. It\n"
        " emits `SyncEvent::TargetReconfigured` and wakes the sync poller."),
    direct_command<&commands::target::pause_target>(
        "pause_target", Admission::repository, {"target_id"},
        " Pauses one target and emits `SyncEvent::TargetPaused`."),
    direct_command<&commands::target::resume_target>(
        "resume_target", Admission::repository, {"target_id"},
        " Resumes one target, emits `SyncEvent::TargetResumed` and wakes the sync poller, so\n"
        " pushes and pulls resume at once."),
    direct_command<&commands::target::pause_all>(
        "pause_all", Admission::repository, {},
        " Turns the global pause-all switch on: every target of every context is paused, the\n"
        " global auto-target included."),
    direct_command<&commands::target::resume_all>(
        "resume_all", Admission::repository, {},
        " Turns the global switch off and wakes the sync poller, so deferred pushes and pulls\n"
        " resume at once."),
    direct_command<&commands::target::record_target_auto_added>(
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
        " handles deployables only. It goes through `push_file`, whose draft gate undeploys the\n"
        " copy of a draft instead of writing it, so a draft never reaches a target. It returns\n"
        " success as soon as the per-target writes are done; a failure on one target is reported\n"
        " as `SyncEvent::PushFailed`, never in the result, and the interface calls the command\n"
        " without waiting on it. It may read a target's repository with git, so it runs off the\n"
        " event loop."),
    async_command<&commands::sync::sync_target>(
        "sync_target", Admission::repository, {"target_id"},
        " Runs an immediate sync of one target (the interface's sync-now button). The target's\n"
        " context and path come from `sync-targets.json`, or, for the global auto-target, from the\n"
        " synthesized `<home>/.claude/`; the pass is the same `sync_target_once` pass that the sync\n"
        " poller runs. Afterwards it wakes the sync poller, so the next scheduled cycle does not\n"
        " repeat the work. The pass reads the target's repository with git, so it runs off the\n"
        " event loop."),
    direct_command<&commands::sync::sync_status>(
        "sync_status", Admission::repository, {"context"},
        " Returns the sync state of every (target, artifact) pair, derived from `sync-state.json`;\n"
        " the interface reads it at boot so that its indicators show the state on disk without\n"
        " waiting for the next cycle's events. The latest outcomes of the running distribution,\n"
        " failures included, override the persisted snapshots, so a lost notification is made good\n"
        " by calling this command again. Every other persisted snapshot reads as `Synced` (the\n"
        " `SyncFileStateDto` state), because a snapshot records an earlier comparison: a pair that\n"
        " has diverged since is written or reported by the next cycle, and a stale `Synced` for up\n"
        " to one poller interval after a restart is accepted. The files of a skill's\n"
        " `references/*` subtree share their skill's artifact id, and the command returns one row\n"
        " per (target_id, artifact_id). A null `context` returns the entries of every context; a\n"
        " slug restricts them to that context."),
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
    blocking_command<&commands::fix_import_format>(
        "fix_import_format", Admission::repository, {"id"},
        " Re-serialises an imported deployable in the data folder to the canonical format\n"
        " (front-matter key order, tags last, LF line ends) and saves it: the one-click fix of an\n"
        " imported-invalid badge. The result is `true` when the artifact is now valid and `false`\n"
        " when it still fails validation (a semantic error that re-serialisation cannot heal; the\n"
        " user has to open it in the editor). It fails only on a parse failure (structurally\n"
        " broken, no automatic fix possible) or an I/O error. It reuses the serialisers of the\n"
        " `veltrix_core` library that creation and rename use, so no format logic exists twice;\n"
        " comments and quoting style are not preserved."),
    blocking_command<&commands::list_invalid_imports>(
        "list_invalid_imports", Admission::repository, {},
        " Re-scans every deployable in the data folder and returns those that fail validation;\n"
        " this restores the imported-invalid badges at start-up (an import that does not conform\n"
        " and survived a restart has no live event to raise them again). Any read failure rejects\n"
        " the whole snapshot, so that callers keep their previous badges."),
    async_command<&data_folder_commands::get_data_folder_path>(
        "get_data_folder_path", Admission::repository, {},
        " Loads the stored data root. A missing record, or one explicitly unselected, gives\n"
        " nothing; a failed read stays a failure. The boot uses `data_folder_boot`, not this\n"
        " command, for recovery."),
    async_command<&data_folder_commands::set_data_folder_path>(
        "set_data_folder_path", Admission::repository, {"path"},
        " Makes the first-use selection after the wizard's validation: it persists the physical\n"
        " identity of the clone together with its path, and it cannot replace a repository that\n"
        " was selected before. A folder without `contexts` or `.git` is refused with the text\n"
        " `validate_data_folder` gives it."),
    async_command<&data_folder_commands::validate_data_folder>(
        "validate_data_folder", Admission::inspection, {"path"},
        " Runs the wizard's structural checks against `path`: `contexts` and `.git` are folders\n"
        " and `origin` is an HTTPS or SSH URL. Domain failures travel inside the returned\n"
        " `DataFolderValidationDto`; only an unresolvable profile folder or a failed worker gives\n"
        " the failure text. The URL it shows never carries credentials. No `git ls-remote` probe\n"
        " runs: it would hand the stored credential to git under the configuration of a folder\n"
        " the user merely picked. The git check runs on a blocking worker with a bounded\n"
        " deadline. The inspection lease lets recovery validate the saved folder while ordinary\n"
        " work is blocked, and it is held until git exits, even when the interface abandons the\n"
        " request."),
    direct_command<&data_folder_commands::data_folder_present>(
        "data_folder_present", Admission::inspection, {},
        " Checks the mounted folder's required folders without running git. When they have\n"
        " disappeared, new repository work is blocked until an explicit activation rebuilds the\n"
        " workspace and the watcher; restoring the folders' contents alone cannot resume the old\n"
        " runtime. The command passes on an inspection guard so that it stays available during\n"
        " recovery, and callers that save directly cannot leave the editor visible while native\n"
        " repository operations are blocked."),
    direct_command<&data_folder_commands::data_folder_candidate_present>(
        "data_folder_candidate_present", Admission::repository, {"path"},
        " A cheap structural probe, without any child process, of an arbitrary candidate `path`:\n"
        " the wizard uses it to detect a data folder that a set-up script has already cloned to a\n"
        " well-known location, so that it can offer that folder with one click instead of the\n"
        " file picker. Unlike `data_folder_present`, which inspects the mounted workspace, it takes\n"
        " the path directly, because the wizard runs before any workspace is mounted. It looks\n"
        " only at `<path>/contexts/` and `<path>/.git/` and never runs git, so it is safe to call\n"
        " when the wizard opens. A true result lets the wizard offer the detected folder in place\n"
        " of the picker and nothing more: the folder still goes through `validate_data_folder`,\n"
        " then is persisted, remounted and reloaded like a picked one. The probe cannot see a\n"
        " missing `origin` remote, or one that is neither HTTPS nor SSH, both of which validation\n"
        " rejects."),
    async_command<&data_folder_commands::list_named_contexts>(
        "list_named_contexts", Admission::repository, {"repo_root"},
        " Lists the slugs of the named contexts present under the `contexts/` folder of the data\n"
        " root `repo_root`, without `global`; it fills the context list of the workflow-type\n"
        " denylist dialog."),
    async_command<&commands::drift::check_version_drift>(
        "check_version_drift", Admission::repository, {"repo_root"},
        " Reads the application manifest inside the clone at `repo_root` and compares the version\n"
        " in its package table with the version built into the running executable. It fails only\n"
        " when the manifest cannot be read or has no package version line."),
    async_command<&target_scan_commands::scan_for_target_candidates>(
        "scan_for_target_candidates", Admission::repository, {"data_folder_path"},
        " Scans the user's file system for git clones whose `origin` matches a context registered\n"
        " in the origins registry, with a bounded depth, a list of skipped folders and a wall-clock\n"
        " cap (`target_scan::scan`). The registry is loaded once, from the explicit\n"
        " `data_folder_path` when one is passed, and used for the whole walk, which runs on a\n"
        " blocking thread. The walk holds no repository lease (`scan_without_lease`), so a\n"
        " repository change does not wait for it; a scan that outlives a repository change answers\n"
        " with an error instead of candidates. The candidates pass the same `is_unconfigured`\n"
        " filter as those of `list_unconfigured_candidates`, so every offered row can be added:\n"
        " dismissed folders and folders configured in any context are not offered. The already\n"
        " configured rows that the review dialog shows come from `list_targets`."),
    async_command<&target_scan_commands::validate_target_path>(
        "validate_target_path", Admission::repository, {"path", "context_slug", "data_folder_path"},
        " Validates a path picked by hand against the origins registry. The answer is always a\n"
        " typed outcome, never a failure for a validation result: `Ok` with the populated\n"
        " candidate, or a reason such as `NoOriginsRegistered`, `NoMatch` or `MatchesOtherContext`.\n"
        " The registry is loaded from the explicit `data_folder_path` when one is passed (the\n"
        " legacy pre-mount form; every current caller passes null). A git worktree is answered with\n"
        " `NotAGitClone`, because its `.git` is a file and the check requires a directory;\n"
        " `add_target` accepts any existing folder and is the way to add a worktree."),
    async_command<&target_scan_commands::list_unconfigured_candidates>(
        "list_unconfigured_candidates", Admission::repository, {},
        " Runs the scan again and returns only the candidates that the user has not configured yet,\n"
        " the feed of the title-bar new-targets button and of the auto-sync detector. The raw scan\n"
        " is filtered against every configured target of every context, against the global\n"
        " auto-target (`<home>/.claude/`) and against the dismissed set. The origins registry is\n"
        " read again on every call, so registering an origin can make clones already on disk\n"
        " qualify; the interface therefore drops its cached feed whenever origins are saved. The\n"
        " registry only yields slugs that have a `contexts/<slug>/` folder; a registry collision or\n"
        " a broken registry file is reported as a visible `OriginsDiagnostic` activity entry, one\n"
        " per (context, kind), cleared when healed. Like `scan_for_target_candidates`, the walk\n"
        " holds no repository lease, and a scan that outlives a repository change answers with an\n"
        " error."),
    direct_command<&target_scan_commands::dismiss_candidate>(
        "dismiss_candidate", Admission::repository, {"context_slug", "path"},
        " Records `path` in the dismissed-candidate set, so the new-targets detector stops offering\n"
        " it and auto-sync stops adding it again (the per-row dismiss action of the review dialog).\n"
        " `path` is absolute, as the scan offers it; a relative one is refused."),
    direct_command<&commands::origins::context_origins>(
        "context_origins", Admission::repository, {"context"},
        " Reads one context's `origins.yaml` from disk on every call; the interface caches it under\n"
        " `[\"context-origins\", slug]`."),
    direct_command<&commands::origins::save_context_origins>(
        "save_context_origins", Admission::repository, {"context", "origin_urls", "expected_hash"},
        " Saves one context's `origins.yaml`, guarded by `expected_hash`. A URL that another\n"
        " context already registers is refused with the outcome `Conflict` before anything is\n"
        " written."),
    direct_command<&commands::origins::list_context_origins>(
        "list_context_origins", Admission::repository, {"data_folder_path"},
        " Lists the registered origins of every named context, from disk on every call; the\n"
        " interface caches the list under `[\"context-origins\"]`. It still accepts an explicit\n"
        " `data_folder_path` from the time when the first-run wizard built the list of applicable\n"
        " contexts before a data folder was mounted; every caller now passes null, which selects\n"
        " the mounted workspace's root."),
    direct_command<&commands::origins::read_folder_origin>(
        "read_folder_origin", Admission::repository, {"path", "context"},
        " Reads a folder's `origin` for the one-click capture: the raw and the normalized URL,\n"
        " whether the URL carries credentials (a save strips them when the destination can be\n"
        " preserved, and rejects the URL otherwise), and which context, if any, already registers\n"
        " it. Null when the folder has no readable `origin`."),
    direct_command<&commands::origins::normalize_origin_preview>(
        "normalize_origin_preview", Admission::none, {"url"},
        " The live normalization preview for the editor's input where a URL is pasted by hand. It\n"
        " is pure text work, and the invariant that forbids git in synchronous commands forbids\n"
        " git, not text work, so the command stays direct."),
    async_command<&commands::origins::origins_pr_status>(
        "origins_pr_status", Admission::repository, {},
        " The pull-request status of the per-context `contexts/<slug>/origins.yaml` files, a\n"
        " publishable signal beside the artifacts. The file has no `ArtifactId` and must never\n"
        " enter the artifact surfaces: it is published through its own composer row per context\n"
        " and a path-only operation, which a pull-request creation builds from the\n"
        " `include_origins` selection of its bucket specification. The answer has one entry for\n"
        " every context whose file diverges from `origin/main` or is blocked from a push.\n"
        " Asynchronous: read-only git on a blocking worker, never on the event loop."),
    async_command<&commands::pr::setup_pat::setup_pat>(
        "setup_pat", Admission::admission, {"pat"},
        " Validates a personal access token against GitHub: `GET /user` must succeed and the\n"
        " answer's `X-OAuth-Scopes` header must list `repo`, or `public_repo` when the repository\n"
        " of the configured origin is public. A fine-grained token answers no such header: it is\n"
        " accepted when the configured repository's `permissions.push` is true. The check is live,\n"
        " so no token can be accepted while GitHub is unreachable; that is why the mandatory\n"
        " sign-in gate hides its paste form and offers only a retry while `peek_pat_status` reports\n"
        " `unreachable`.\n"
        " A rejected candidate never replaces the saved token and never invalidates the existing\n"
        " session. The clone and the session are checked again before the token is stored; a\n"
        " successful storage and binding resumes the session, and notifications after that are\n"
        " best effort, sent once that authoritative state is committed. Failures come as the typed\n"
        " recovery categories of `GithubSignInFailure`, never as server or credential-store\n"
        " diagnostics. Before a verified token replaces the saved one, the intent of a closed\n"
        " session is persisted, so that a later storage failure can never authorize the new token\n"
        " under the previous identity, neither in this process nor after a restart; recovery then\n"
        " requires an explicit sign-in."),
    direct_command<&azure_sign_in::begin_azure_sign_in>(
        "begin_azure_sign_in", Admission::admission, {"expected_url", "expected_directory"}, ""),
    async_command<&azure_sign_in::connect_azure>(
        "connect_azure", Admission::admission, {"attempt_id"},
        " Accepts the token that Git has stored for the repository's server and connects with it;\n"
        " it takes no credential from the caller, only the attempt identifier. Every outcome is a\n"
        " value of `AzureConnectionResult`."),
    direct_command<&azure_sign_in::cancel_azure_sign_in>(
        "cancel_azure_sign_in", Admission::none, {"attempt_id"}, ""),
    async_command<&commands::pr::session_probe::peek_pat_status>(
        "peek_pat_status", Admission::repository, {},
        " The probe at boot and on retry for the selected repository. A durable voluntary logout\n"
        " answers `signed_out` without reading any credential. An Azure session whose token the\n"
        " user has not accepted reports what Git holds without contacting the server, whether the\n"
        " probe is explicit or not; only `connect_azure` accepts such a token. Otherwise the probe\n"
        " validates both the account and the repository access and keeps the permission failures\n"
        " that the user can act on. The origin, the generation and the logout intent are captured\n"
        " together; a logout that comes later cancels the read and prevents both the adoption of\n"
        " the credential and the publication of the cache."),
    direct_command<&commands::pr::session_probe::get_repository_session_snapshot>(
        "get_repository_session_snapshot", Admission::repository, {}, ""),
    async_command<&commands::pr::session_probe::resume_repository_session>(
        "resume_repository_session", Admission::repository, {},
        " An explicit user action; a failed probe keeps the durable logout intact."),
    async_command<&commands::pr::origin::detect_origin>(
        "detect_origin", Admission::admission, {},
        " Answers the detected origin or a `DetectOriginError`; step 2 of the wizard and the\n"
        " runtime's origin cache consume it, and each failure variant maps to its own text in the\n"
        " interface. It reads git on a blocking worker while repository operations are serialized.\n"
        " When the origin switches to Azure DevOps, the separate attribution files are loaded before\n"
        " its origin is cached."),
    async_command<&pr_lifecycle::logout_github>(
        "logout_github", Admission::repository, {},
        " Closes the Veltrix session for either provider after the writes already under way have\n"
        " finished. Credentials and the repository identity survive; logout never revokes a\n"
        " secret. The command keeps its historical name, for compatibility with installed\n"
        " interfaces."),
    blocking_command<&pr_lifecycle::pr_list_mine>(
        "pr_list_mine", Admission::repository, {},
        " Answers the user's open pull requests from the polling cycle's in-memory cache, with\n"
        " each file's `has_pending_update` recomputed live from the working tree before\n"
        " answering. The cache refreshes only on each poll, but the editor banner, the sidebar\n"
        " badge and the detail page's pending-updates section read this list and must show a\n"
        " just-saved edit at once; the recompute is a network-free comparison of the working tree\n"
        " with `last_pushed_sha`, by the same building of the file list that the polling cycle\n"
        " runs. `pr_refresh` still forces a full poll."),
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
        " merged unseen."),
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
        " an interrupted write. A git run past its time limit fails the command with its text."),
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
        " shows as a deletion plus a new file. Local git and syntax only."),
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
        " `WorkingTreeBlocked`, and the panel's per-row revert resolves it."),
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
        " empty list."),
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
    direct_command<&commands::workflow_type::workflow_type_status>(
        "workflow_type_status", Admission::repository, {"context"},
        " Reports the state of one context's `workflow-type.json`. Its `blocked_by_policy` is set\n"
        " from the denylist, so that the context editor's workflow-type section shows its muted\n"
        " blocked state instead of offering to enable or edit, actions that the writing commands\n"
        " would refuse."),
    direct_command<&commands::workflow_type::scaffold_workflow_type>(
        "scaffold_workflow_type", Admission::repository, {"context"},
        " Enables a workflow type on the context by writing a skeleton `workflow-type.json` when\n"
        " none exists (never over an existing file), then republishes the aggregate workflow-type\n"
        " catalog so that Corvane sees the new type. Answers the resulting status."),
    direct_command<&commands::workflow_type::reveal_workflow_type>(
        "reveal_workflow_type", Admission::repository, {"context"},
        " Opens the context's `workflow-type.json` in the file manager, selected in its folder;\n"
        " fails when the file does not exist."),
    direct_command<&commands::workflow_type::read_workflow_type>(
        "read_workflow_type", Admission::repository, {"context"},
        " Reads one context's `workflow-type.json` into its full editable shape for the visual\n"
        " editor; fails when the file is absent or does not parse (the editor opens only on a\n"
        " valid, existing file)."),
    direct_command<&commands::workflow_type::update_workflow_type>(
        "update_workflow_type", Admission::repository, {"context", "patch"},
        " Saves the editor's changes to the context's `workflow-type.json`: keeps the existing\n"
        " file's `schema_version`, `id` and `version`, writes the edited `name`, `description` and\n"
        " `suggested_repos` atomically, then republishes the aggregate catalog so that Corvane sees\n"
        " the change at once. Fails when the file is absent (the type has to be enabled first) or\n"
        " the patch fails validation."),
    direct_command<&commands::workflow_type::disable_workflow_type>(
        "disable_workflow_type", Admission::repository, {"context"},
        " Disables the context's workflow type by deleting its `workflow-type.json`, then\n"
        " republishes the aggregate catalog so that Corvane stops offering it at once. The file\n"
        " never syncs to targets, so no delete approval and no workspace reload are involved; the\n"
        " deletion reaches `origin/main` as a delete row through the ordinary pull-request\n"
        " divergence, with no code of its own in the pull-request flow. The same command removes\n"
        " a leftover file on a denylisted context."),
    direct_command<&commands::workflow_type::known_origin_urls>(
        "known_origin_urls", Admission::repository, {},
        " The known `origin` URLs that the editor's picker offers: the canonical URLs plus every\n"
        " distinct `origin_url` declared in any context's `suggested_repos`. The user may still\n"
        " type a URL of their own; not every repository is on this list."),
    async_command<&commands::workflow_type::workflow_types_pr_status>(
        "workflow_types_pr_status", Admission::repository, {},
        " The pull-request status of the per-context `contexts/<slug>/workflow-type.json` files, a\n"
        " publishable signal beside the artifacts (no synthetic `ArtifactId`; the artifact\n"
        " surfaces untouched). It follows the registry's signal, but for one file per context,\n"
        " found by that path pattern instead of one fixed root path, so it answers one row per\n"
        " divergent or broken context. It never consults the Corvane integration flag: a\n"
        " teammate's diverging type file must stay publishable and revertible on a machine that\n"
        " opted out of the integration. Asynchronous: read-only git on a blocking worker, never on\n"
        " the event loop."),
    direct_command<&commands::workflow_denylist::workflow_denylist>(
        "workflow_denylist", Admission::repository, {},
        " Reads the workflow-type denylist from disk on every call; the interface caches it under\n"
        " `[\"workflow-denylist\"]`."),
    direct_command<&commands::workflow_denylist::save_workflow_denylist>(
        "save_workflow_denylist", Admission::repository, {"blocked", "expected_hash"},
        " Saves the denylist, guarded by `expected_hash` as the other side-file saves are (null:\n"
        " the file did not exist)."),
    async_command<&commands::workflow_denylist::workflow_denylist_status>(
        "workflow_denylist_status", Admission::repository, {},
        " The denylist's pull-request status, a publishable signal beside the artifacts (no\n"
        " synthetic `ArtifactId`; the artifact surfaces untouched); asynchronous, read-only git on\n"
        " a blocking worker, never on the event loop. A path-only side file at the data root needs\n"
        " every one of these pieces, or it cannot be published or shows a stale row: this status\n"
        " command, `include_workflow_denylist` on both push specifications, the\n"
        " `workflow_denylist` row of `PrSummaryDto` and the builder of that row, the watcher event\n"
        " `WatcherEvent::WorkflowDenylist`, and a live recompute of the row when the user's current\n"
        " pull requests are answered, as for the registry, the memory metadata and the workflow\n"
        " types."),
    direct_command<&app_commands::integration_flags>("integration_flags", Admission::repository, {},
                                                     " Reads the per-machine integration flags."),
    direct_command<&app_commands::set_corvane_integration>(
        "set_corvane_integration", Admission::repository, {"enabled"},
        " Switches the Corvane integration flag to `enabled`: it persists the side file first (a\n"
        " failed write changes nothing), then updates the managed flags, then applies the side\n"
        " effect: switching on publishes the catalog aggregate at once, switching off deletes\n"
        " `workflow-types.json` as far as possible. Neither direction touches targets that are\n"
        " already registered."),
    direct_command<&app_commands::ownership_notice>("ownership_notice", Admission::repository, {},
                                                    " Reads the profile's ownership notice."),
    direct_command<&app_commands::accept_ownership_notice>(
        "accept_ownership_notice", Admission::repository, {},
        " Accepts the ownership notice: it persists the mark first (a failed write changes\n"
        " nothing), keeps the other flags, then wakes the sync poller so that its next pass\n"
        " distributes and runs the withdrawals that were waiting."),
    direct_command<&commands::triage::triage_inbox>(
        "triage_inbox", Admission::none, {},
        " Returns the remembered package inbox of the diagnosis, or the default one."),
    async_command<&commands::triage::start_triage>(
        "start_triage", Admission::none, {"inbox", "report"},
        " Remembers `inbox`, writes `report` when the person opened the diagnosis over an error\n"
        " (the report is absent otherwise), and opens the diagnosis session in the Claude Code\n"
        " tool."),
}};

constexpr CommandIndex kIndex = kTable.index();

}  // namespace

const CommandIndex& command_table() { return kIndex; }

bool dispatch_invoke(lib::App& app, Request&& request) { return dispatch_invoke(app, kIndex, std::move(request)); }

void dispatch(lib::App& app, Request request) { dispatch(app, kIndex, std::move(request)); }

void dispatch(lib::App& app, std::string command, std::string body, Headers headers, Responder::Callback on_answer) {
  Responder responder(command, std::move(on_answer));
  dispatch(app, kIndex, Request{std::move(command), std::move(body), std::move(headers), std::move(responder)});
}

std::vector<CommandDescription> collect_command_types(veltrix::record::TypeCollection& collection) {
  return collect_command_types(kIndex, collection);
}

}  // namespace veltrix_lib::ipc
