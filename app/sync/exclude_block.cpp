#include "app/sync/exclude_block.hpp"

#include <string_view>

#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::exclude_block {

std::string entry_path(const repository_guard::RepositoryView& view, const std::filesystem::path& relative) {
  std::string line = view.prefix;
  bool first = true;
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (part == "..") continue;
    if (!first) line += '/';
    line += veltrix::platform::decode_lossy(part);
    first = false;
  }
  return line;
}

}  // namespace veltrix_lib::sync::exclude_block
