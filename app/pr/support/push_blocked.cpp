#include "app/pr/support/push_blocked.hpp"

#include <algorithm>

#include "app/data/artifact_validation.hpp"
#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/pr/clone_scope.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::support {

std::expected<std::vector<std::string>, std::string> push_blocked_paths(
    const std::filesystem::path& data_root, const ValidationSnapshot& snapshot,
    const std::vector<create::ExpandedOp>& operations) {
  std::vector<std::string> blocked;
  for (const create::ExpandedOp& op : operations) {
    if (op.operation == ipc::dto::pr::PrFileOp::Delete || !op.id) continue;
    const std::string& path = op.relative_path;
    bool is_blocked = false;
    if (path != clone_scope::repository_path(*op.id)) {
      // Only an artifact's own file is validated; its other files only carry markers.
      is_blocked = commands::publishable::file_has_conflict_markers(data_root, path);
    } else {
      auto text = commands::data_files::read(data_root, path);
      if (!text) return std::unexpected("`" + path + "` cannot be read for the push: " + text.error().message());
      is_blocked = !veltrix::platform::is_valid_utf8(*text) ||
                   commands::first_hard_finding_code(*op.id, *text, snapshot).has_value() ||
                   commands::publishable::file_has_conflict_markers(data_root, path);
    }
    if (is_blocked && std::ranges::find(blocked, path) == blocked.end()) blocked.push_back(path);
  }
  return blocked;
}

}  // namespace veltrix_lib::pr::support
