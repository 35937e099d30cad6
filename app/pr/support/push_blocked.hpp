#pragma once
// The artifact files of a change set that must not be pushed: conflict markers, bytes
// that are not UTF-8 or a hard validation finding in an artifact's own file, markers in
// any other file of it (a skill asset). Reads files beneath the data root; blocking.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/validation_snapshot.hpp"
#include "app/pr/create/change_set.hpp"

namespace veltrix_lib::pr::support {

// The blocked paths of `operations`, once each in first-seen order; empty when nothing
// is blocked. Deletes and path-only operations are skipped (side files have checks of
// their own). An artifact's own file that cannot be read ends the check with
// "`<path>` cannot be read for the push: <error>".
std::expected<std::vector<std::string>, std::string> push_blocked_paths(
    const std::filesystem::path& data_root, const ValidationSnapshot& snapshot,
    const std::vector<create::ExpandedOp>& operations);

}  // namespace veltrix_lib::pr::support
