#include "app/pr/support/push_blocked.hpp"

#include <cstddef>
#include <optional>
#include <unordered_set>

#include "app/data/artifact_validation.hpp"
#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/pr/clone_scope.hpp"
#include "core/parallel.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::support {

namespace {

// What the check of one operation found: blocked, or a file that could not be read.
struct Checked {
  bool blocked = false;
  std::optional<std::string> failure;
};

Checked check(const std::filesystem::path& data_root, const ValidationSnapshot& snapshot,
              const create::ExpandedOp& op) {
  if (op.operation == ipc::dto::pr::PrFileOp::Delete || !op.id) return {};
  const std::string& path = op.relative_path;
  // Only an artifact's own file is validated; its other files only carry markers.
  if (path != clone_scope::repository_path(*op.id)) {
    return {commands::publishable::file_has_conflict_markers(data_root, path), std::nullopt};
  }
  auto text = commands::data_files::read(data_root, path);
  if (!text) return {false, "`" + path + "` cannot be read for the push: " + text.error().message()};
  // The markers of the text as read: what `file_has_conflict_markers` would read again.
  const bool blocked = !veltrix::platform::is_valid_utf8(*text) ||
                       commands::first_hard_finding_code(*op.id, *text, snapshot).has_value() ||
                       veltrix_lib::git::count_conflict_markers(*text) > 0;
  return {blocked, std::nullopt};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> push_blocked_paths(
    const std::filesystem::path& data_root, const ValidationSnapshot& snapshot,
    const std::vector<create::ExpandedOp>& operations) {
  // Each check reads its own file: side by side, then taken in the operations' order.
  std::vector<Checked> checked(operations.size());
  veltrix::for_each_index(operations.size(), 32,
                          [&](std::size_t i) { checked[i] = check(data_root, snapshot, operations[i]); });
  std::vector<std::string> blocked;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (checked[i].failure) return std::unexpected(std::move(*checked[i].failure));
    const std::string& path = operations[i].relative_path;
    if (checked[i].blocked && seen.insert(path).second) blocked.push_back(path);
  }
  return blocked;
}

}  // namespace veltrix_lib::pr::support
