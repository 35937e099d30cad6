// The side files of the data folder: the categories registry, the memory metadata and a
// skill's assets.
#include "app/commands/table/families.hpp"

#include "app/commands/artifact_files.hpp"
#include "app/commands/side_file_status.hpp"
#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/commands/skill_asset_commands.hpp"
#include "app/commands/skill_asset_merge.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

// The helper follows the work that a handler does: reads of a single file or folder are direct,
// while the status rows and `merge_three_way`, which run git, are asynchronous to keep the event
// loop free. The two saves differ for the same kind of reason: `save_memory_meta` goes on to push
// flipped drafts after writing, `save_categories_registry` has no such step described. Both form a
// read-then-save pair with their reader: a caller passes back the hash from its last read, or null
// if the file was absent. `merge_three_way` alone takes `Admission::none`, since its three texts
// arrive as arguments and it names no artifact or path.
constexpr CommandTable kSideFilesRows{std::array{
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
}};

}  // namespace

// Gives code outside this source file its access to the side-file rows, whose table has internal
// linkage. The result is a view of constant entries, so names, admission levels and descriptions
// can be read through it but not altered; a change to a command belongs in its row above.
std::span<const CommandEntry> side_files_rows() { return kSideFilesRows.index().entries; }

}  // namespace veltrix_lib::ipc
