// The workflow types and their denylist.
#include "app/commands/table/families.hpp"

#include "app/commands/side_file_status.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

// The helper chosen for a row follows the work its handler does. The three commands that write or
// delete `workflow-type.json` and then republish the catalog are `in_order_command` rows, so a new
// command of that sort belongs with them. Saving the denylist is a `direct_command` that relies on
// `expected_hash` to notice a file changed in the meantime. The two pull-request statuses, which
// run git, are `async_command` rows, and `known_origin_urls`, which gathers URLs from every
// context, is the one `blocking_command`. In the help texts adjacent literals join into one
// string, so each line but the last needs its own `\n`.
constexpr CommandTable kWorkflowTypesRows{std::array{
    direct_command<&commands::workflow_type::workflow_type_status>(
        "workflow_type_status", Admission::repository, {"context"},
        " Reports the state of one context's `workflow-type.json`. Its `blocked_by_policy` is set\n"
        " from the denylist, so that the context editor's workflow-type section shows its muted\n"
        " blocked state instead of offering to enable or edit, actions that the writing commands\n"
        " would refuse."),
    in_order_command<&commands::workflow_type::scaffold_workflow_type>(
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
    in_order_command<&commands::workflow_type::update_workflow_type>(
        "update_workflow_type", Admission::repository, {"context", "patch"},
        " Saves the editor's changes to the context's `workflow-type.json`: keeps the existing\n"
        " file's `schema_version`, `id` and `version`, writes the edited `name`, `description` and\n"
        " `suggested_repos` atomically, then republishes the aggregate catalog so that Corvane sees\n"
        " the change at once. Fails when the file is absent (the type has to be enabled first) or\n"
        " the patch fails validation."),
    in_order_command<&commands::workflow_type::disable_workflow_type>(
        "disable_workflow_type", Admission::repository, {"context"},
        " Disables the context's workflow type by deleting its `workflow-type.json`, then\n"
        " republishes the aggregate catalog so that Corvane stops offering it at once. The file\n"
        " never syncs to targets, so no delete approval and no workspace reload are involved; the\n"
        " deletion reaches `origin/main` as a delete row through the ordinary pull-request\n"
        " divergence, with no code of its own in the pull-request flow. The same command removes\n"
        " a leftover file on a denylisted context."),
    blocking_command<&commands::workflow_type::known_origin_urls>(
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
        " the event loop. A listing that git does not answer, or a `contexts` folder that cannot\n"
        " be listed, fails the command with its text."),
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
}};

}  // namespace

// Hands out a view of the rows, not a copy, and is the one way to them from outside, since the
// table sits in an unnamed namespace. The order of the entries is not promised here: they come
// from `index()`, so callers should find a command by its name and not by its place in the list
// above.
std::span<const CommandEntry> workflow_types_rows() { return kWorkflowTypesRows.index().entries; }

}  // namespace veltrix_lib::ipc
