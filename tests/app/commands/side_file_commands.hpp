/*
 * Binds the read and save functions of the two root side files to command names at compile time. A
 * request is looked up by name in the index; its row then gives the admission it must pass, the
 * keys under which its arguments are decoded and the function to call. A read returns a hash along
 * with the entries, and the caller gives that hash back to the save of the same file, so a save
 * depends on an earlier read.
 */
#pragma once
// The four commands of the root side files as rows of a command table of their own,
// exactly as the application's table holds them, so that the tests reach the bodies
// through the real protocol: admission, argument decoding, encoding.
#include <array>

#include "app/commands/categories.hpp"
#include "app/commands/memory_meta.hpp"
#include "app/ipc/command.hpp"
#include "app/ipc/protocol.hpp"

namespace veltrix_lib::testing {

// C++ keeps no parameter names, so each list of keys must follow the order of the function's
// parameters. A save goes through the async form when it has work after the write, as the memory
// sidecar's has.
inline constexpr ipc::CommandTable kSideFileCommands{std::array{
    ipc::direct_command<&commands::categories::categories_registry_wrapper>(
        "categories_registry", ipc::Admission::repository, {},
        " Reads the categories registry from disk on every call; the interface caches the answer\n"
        " under the query key `[\"categories\"]`."),
    ipc::direct_command<&commands::categories::save_categories_registry_wrapper>(
        "save_categories_registry", ipc::Admission::repository, {"entries", "expected_hash"},
        " Saves the registry, guarded by `expected_hash`, the hash that the caller's last read\n"
        " returned; null stands for a file that did not exist."),
    ipc::direct_command<&commands::memory_meta::memory_meta_wrapper>(
        "memory_meta", ipc::Admission::repository, {},
        " Reads the memory-metadata sidecar from disk on every call, as for `categories.yaml`; the\n"
        " interface caches it under `[\"memory-meta\"]`. The sidecar is not an artifact and has no\n"
        " copy in the `Workspace`, so nothing in the core caches it and `reload_workspace` never\n"
        " refreshes it: every call reads the disk."),
    ipc::async_command<&commands::memory_meta::save_memory_meta>(
        "save_memory_meta", ipc::Admission::repository, {"entries", "expected_hash"},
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
}};

// Computed from the table above, so it follows any change to the rows without an edit here.
inline constexpr ipc::CommandIndex kSideFileIndex = kSideFileCommands.index();

}  // namespace veltrix_lib::testing
