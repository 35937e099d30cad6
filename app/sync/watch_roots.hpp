#pragma once
// The watcher's extra roots as the sync sees them: the `.claude` folders of the user and
// of every active sync target. The watcher only applies what it is given
// (app/watcher/notify.hpp); which folders those are is the sync's to say.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/lib/app.hpp"

namespace veltrix_lib::watcher::notify {

// The extra roots as the sync runtime and "sync-targets.json" give them now: the home
// folder's `.claude`, `.codex`, `.agents` and `.gemini` when the home is known, then
// each unpaused target's `.claude`, `.codex` and `.agents` in the registry's order (only
// the home's when the registry cannot be read). None
// without a runtime or while its lock is poisoned.
std::optional<std::vector<std::filesystem::path>> wanted_watch_roots(lib::App& app);

// Recomputes the extra roots and applies them to the watcher in the slot. Does nothing
// without a runtime or a running watcher, or while a lock is poisoned; reports
// nothing. Takes the runtime lock and releases it before it takes the slot lock. Entered
// in the application's call record.
void refresh_watch_roots(lib::App& app);

}  // namespace veltrix_lib::watcher::notify
