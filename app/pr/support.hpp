#pragma once
// What the pull-request code reads of the rest of the application: the data folder of
// the mounted workspace.
#include <filesystem>
#include <optional>

#include "app/lib/app.hpp"

namespace veltrix_lib::pr::support {

// The root of the mounted workspace; none when no workspace is placed or mounted, or
// its lock is poisoned.
std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app);

}  // namespace veltrix_lib::pr::support
