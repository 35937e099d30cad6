#pragma once
// The paths a GitHub pull request touches, renames counted for both their paths. Pure.
#include <vector>

#include "app/pr/client/records.hpp"

namespace veltrix_lib::pr::repository {

// `files` in order, with a record right after each "renamed" one that has a previous
// name: that name, status "removed", forty "0"s as its sha, no previous name; left out
// when the name is listed itself or was added already.
std::vector<client::GhPullFile> pull_file_paths(std::vector<client::GhPullFile> files);

}  // namespace veltrix_lib::pr::repository
