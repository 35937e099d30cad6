#pragma once
// A path as text for messages and reports: its bytes read as UTF-8, any byte that is not
// shown as U+FFFD.
#include <filesystem>
#include <string>

#include "platform/unicode.hpp"

namespace veltrix::platform {

inline std::string path_text(const std::filesystem::path& path) { return decode_lossy(path.native()); }

}  // namespace veltrix::platform
