/*
 * Expands a pull request's file list so that a rename also reports its old path as removed; names
 * are collected before the second pass, so an old path listed further down gains no extra record.
 */
#include "app/pr/pull_file_paths.hpp"

#include <set>
#include <string>

namespace veltrix_lib::pr::repository {

std::vector<client::GhPullFile> pull_file_paths(std::vector<client::GhPullFile> files) {
  std::set<std::string> listed;
  for (const client::GhPullFile& file : files) listed.insert(file.filename);
  std::vector<client::GhPullFile> expanded;
  expanded.reserve(files.size());
  for (client::GhPullFile& file : files) {
    std::optional<std::string> removed;
    if (file.status == "renamed" && file.previous_filename && listed.insert(*file.previous_filename).second) {
      // Copied before the move below takes the strings out of `file`.
      removed = *file.previous_filename;
    }
    expanded.push_back(std::move(file));
    if (removed) expanded.push_back(client::GhPullFile{"removed", std::move(*removed), std::string(40, '0'), std::nullopt});
  }
  return expanded;
}

}  // namespace veltrix_lib::pr::repository
