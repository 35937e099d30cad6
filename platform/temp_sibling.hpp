#pragma once
// The names of the temporary siblings that every replacing write makes,
// "<name>.vx-tmp-<pid>-<n>": one test for every reader that must never take such a
// leftover of an interrupted write for data, and the sweep that removes the ones
// whose writer is gone.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::platform {

// The writer's pid of a temporary sibling name "<x>.vx-tmp-<pid>-<n>" (pid and n
// decimal, pid positive), or none for any other name.
std::optional<pid_t> temp_sibling_owner(std::string_view name);

inline bool is_temp_sibling(std::string_view name) { return temp_sibling_owner(name).has_value(); }

// Whether `pid` is a live process (not a zombie) of this user, so its temporaries may
// still be in use.
bool temp_owner_running(pid_t pid);

// Removes, in the open folder `folder` and (with `recursive`) every folder below it
// but ".git" folders, the regular files with a temporary sibling name whose owner is
// not running; links are never followed. Gives the removed files' paths as `shown`
// joined with their relative path. Folders that cannot be opened are passed over.
std::vector<std::filesystem::path> sweep_stale_temp_siblings(int folder, const std::filesystem::path& shown,
                                                             bool recursive);

}  // namespace veltrix::platform
