#pragma once
// The application's set-up without its window: what every front (the desktop window,
// the test bridge) runs once after the application handle exists and before the first
// request is served. It mounts the event registry and places the managed state the
// commands look up, from the profile folders the XDG variables name.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/app.hpp"
#include "app/lib/events.hpp"

namespace veltrix_lib::lib {

// The events the application declares for its channels, in the order sync, pull
// request, watcher; a channel whose payload record is not built yet is left out.
std::vector<events::EventType> application_events();

// The application's log folder, "logs" in the local profile folder "com.veltrix.app"
// of the user's local application data; it may not exist yet. Fails with a text when
// the system does not report the base folder.
std::expected<std::filesystem::path, std::string> log_folder();

// Keeps `path` only when it still has both `contexts` and `.git` as directories.
std::optional<std::filesystem::path> keep_present_selection(const std::optional<std::filesystem::path>& path);

// Runs the set-up sequence, in order: mounts `events`; creates the configuration
// folder (`App::config_dir`) with its missing parents; checks the saved data-folder
// selection (`check_pending_selection`; a failure is logged as the warning "saved data
// folder selection could not be loaded: <text>" and counts as no selection) and keeps
// its folder only while it has `contexts` and `.git`; places the register of recent
// self-writes; loads the kept folder (`load_selected_workspace`; a failure drops it
// silently); places the boot-recovery flag (set when the check failed, or when a
// selection existed and no folder is left), the mounted-clone slot with the checked
// selection (even when its folder was dropped), and the workspace (the loaded one, or
// the empty one); then the empty pull-request runtime, the sync runtime (the user's
// home folder when known, "sync-targets.json", "sync-state.json" and "sync-log.json"
// of the configuration folder), the report of the memory migration and the
// integration flags read from that folder. Each state is placed once: state placed
// before the call is kept, except that a loaded workspace replaces the managed one.
// Fails with the text of an unknown or uncreatable configuration folder; what was
// placed before then stays.
std::expected<void, std::string> setup_application(App& app, const std::vector<events::EventType>& events);

}  // namespace veltrix_lib::lib
