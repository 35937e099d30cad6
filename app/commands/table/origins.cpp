// The contexts' origins.
#include "app/commands/table/families.hpp"

#include "app/commands/side_file_status.hpp"
#include "app/side_files/origins.hpp"
#include "app/commands/protocol.hpp"

namespace veltrix_lib::ipc {
namespace {

// The wrapper differs by the work behind the row. Reading one context or one folder is a
// direct_command, the listing over all contexts is a blocking_command because it grows with the
// data folder, and the status that runs git is an async_command. The save is this table's only
// in_order_command, and expected_hash is one of its three named parameters, along with context and
// origin_urls. normalize_origin_preview alone passes Admission::none, as it works on the given
// text and touches no repository; a change that made it read the data folder would also have to
// revisit that value.
constexpr CommandTable kOriginsRows{std::array{
    direct_command<&commands::origins::context_origins>(
        "context_origins", Admission::repository, {"context"},
        " Reads one context's `origins.yaml` from disk on every call; the interface caches it under\n"
        " `[\"context-origins\", slug]`."),
    in_order_command<&commands::origins::save_context_origins>(
        "save_context_origins", Admission::repository, {"context", "origin_urls", "expected_hash"},
        " Saves one context's `origins.yaml`, guarded by `expected_hash`. A URL that another\n"
        " context already registers is refused with the outcome `Conflict` before anything is\n"
        " written. An emptied list removes the file when the file holds nothing else, and\n"
        " otherwise only the list."),
    blocking_command<&commands::origins::list_context_origins>(
        "list_context_origins", Admission::repository, {"data_folder_path"},
        " Lists the registered origins of every named context, from disk on every call, on a\n"
        " blocking worker: the listing grows with the data folder. The interface caches the list\n"
        " under `[\"context-origins\"]`. It still accepts an explicit\n"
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
        " Asynchronous: read-only git on a blocking worker, never on the event loop. A listing\n"
        " that git does not answer, or a `contexts` folder that cannot be listed, fails the command\n"
        " with its text."),
}};

}  // namespace

// Gives the origins rows as a non-owning view, in written order from context_origins to
// origins_pr_status. The table is constexpr and so is built at compile time; a caller that runs
// during start-up initialisation therefore finds it complete, whatever order the source files are
// initialised in.
std::span<const CommandEntry> origins_rows() { return kOriginsRows.index().entries; }

}  // namespace veltrix_lib::ipc
