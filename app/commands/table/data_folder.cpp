// The invalid imports, the data folder's path and candidates, the version drift and the
// scan for target candidates.
#include "app/commands/table/families.hpp"

#include "app/data_folder/folder.hpp"
#include "app/commands/drift.hpp"
#include "app/commands/invalid_imports.hpp"
#include "app/commands/target_scan.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

namespace data_folder_commands = commands::data_folder;
namespace target_scan_commands = commands::target_scan;

// Each row ties a handler, given as a template argument, to its command name, its Admission value,
// its parameter names and one help text. The adjacent string literals join into a single argument,
// so each piece needs its own \n and leading space, and a comma slipped between two pieces would
// split the text into two arguments. std::array deduces its length and element type from the rows:
// a new row needs no count to be updated, but must yield the same type as the others. Only
// validate_data_folder and data_folder_present pass Admission::inspection, which keeps them usable
// during recovery; the other rows pass Admission::repository.
constexpr CommandTable kDataFolderRows{std::array{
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
        " `add_target` accepts any existing folder and is the way to add a worktree. A folder that\n"
        " `add_target` refuses for its place (`/`, a folder of /proc, /sys or /dev, the mounted\n"
        " clone, a folder in it or around it) is refused with `add_target`'s text."),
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
    settings_command<&target_scan_commands::dismiss_candidate>(
        "dismiss_candidate", Admission::repository, {"context_slug", "path"},
        " Records `path` in the dismissed-candidate set, so the new-targets detector stops offering\n"
        " it and auto-sync stops adding it again (the per-row dismiss action of the review dialog).\n"
        " `path` is absolute, as the scan offers it; a relative one is refused, and so is one that\n"
        " `add_target` would refuse (no folder, or one placed where no target may be)."),
}};

}  // namespace

// Hands out a view of the rows above, in the order they are written there, without copying them
// into a container. A span owns nothing, which is why the table is a namespace-scope constant and
// not a local of this function: a local would be gone on return. The table itself sits in an
// unnamed namespace, so other source files can reach these rows only through this function,
// declared in families.hpp. Moving a row moves its place in the typed-binding export.
std::span<const CommandEntry> data_folder_rows() { return kDataFolderRows.index().entries; }

}  // namespace veltrix_lib::ipc
