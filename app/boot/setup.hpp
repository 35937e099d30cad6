#pragma once
// The application's set-up without its window: what every front (the desktop window,
// the test bridge) runs once after the application handle exists and before the first
// request is served. It mounts the event registry and places the managed state the
// commands look up, from the profile folders the XDG variables name.
#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/app.hpp"
#include "app/lib/events.hpp"

namespace veltrix_lib::lib {

// The events the application declares for its channels, in the order sync, pull
// request, watcher.
std::vector<events::EventType> application_events();

// The application's log folder, "logs" in the local profile folder
// (`profile_instance::profile_folder_path`); it may not exist yet. Fails with the
// resolver's text.
std::expected<std::filesystem::path, std::string> log_folder();

// Keeps `path` only when it still has both `contexts` and `.git` as directories.
std::optional<std::filesystem::path> keep_present_selection(const std::optional<std::filesystem::path>& path);

// Publishes the workflow-type catalog for the data folder `mounted` under the
// repository gate's exclusive lease, taken without waiting: withdraws the catalog of a
// previous data folder, then, with a folder, publishes that clone's. Fails with the
// first failing step's text ("A repository operation is still running." while the gate
// is held); the lease is released on every path.
std::expected<void, std::string> activate_workflow_types_catalog(App& app,
                                                                 const std::optional<std::filesystem::path>& mounted);

// Runs the set-up sequence, in order:
//  1. mounts `events`;
//  2. logs "Veltrix <version> started" (information, `veltrix_lib`);
//  3. registers the plug-ins (app/lib/plugins.hpp);
//  4. creates the profile folder with its missing parents;
//  5. checks the saved data-folder selection (`check_pending_selection`; a failure is
//     the warning "saved data folder selection could not be loaded: <text>" and no
//     selection);
//  6. keeps its folder only while it has `contexts` and `.git`;
//  7. builds the sync runtime (the user's home folder when known, "sync-targets.json",
//     "sync-state.json" and "sync-log.json" of the profile folder);
//  8. loads the kept folder (`load_selected_workspace`; a failure drops the folder
//     silently), or takes the empty workspace; the scan places the file watcher's
//     watches as it walks, each folder's before it lists it, and the watcher starts
//     after it (what it notes from the first watch on is read again after step 15's
//     catalog activation); a watcher that cannot start is the warning
//     "file watcher could not start: <text>", and the folder is then dropped as a
//     failed load drops it (the workspace empty, the recovery flag set, the
//     mounted-clone slot kept), so no later start fails for it; the folder's stale
//     temporaries are swept meanwhile;
//  9. places the boot-recovery flag, set when the check failed or a selection existed
//     and no folder is left;
// 10.-12. places the mounted-clone slot with the checked selection (even when its
//     folder was dropped) and the workspace, and with a loaded one starts reading its
//     skills', commands' and agents' summaries ahead of the first list
//     (`commands::read_text_summaries_ahead`);
// 13. places the watcher slot, the register of recent self-writes and the sync runtime;
// 14. reports the memory-migration outcomes;
// 15. places the integration flags and runs `activate_workflow_types_catalog`: with a
//     folder, its success migrates the profile's copies, starts the sync poller,
//     refreshes the watch roots and starts the release-requests watcher, and the
//     target-requests watcher while the companion integration is on; its failure sets
//     the recovery flag and logs the warning "Corvane catalog activation needs
//     recovery", and nothing starts;
// 16. places the pull-request runtime of "pr-state.json", "pr-log.json" and
//     "rename-ledger.json", and starts its poller when step 15 started the others;
// 17. sets `setup_finished`.
// Each state is placed once: state placed before the call is kept, except that a
// loaded workspace replaces the managed one. Fails with the text of an unknown or
// uncreatable profile folder, or of a workspace that cannot be installed; what was
// placed before then stays.
std::expected<void, std::string> setup_application(App& app, const std::vector<events::EventType>& events,
                                                   std::atomic<bool>& setup_finished);

}  // namespace veltrix_lib::lib
