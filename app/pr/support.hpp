#pragma once
// What the pull-request code reads of the rest of the application: the data folder of
// the mounted workspace, and the files of a skill folder in the working tree.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::support {

// The root of the mounted workspace; none when no workspace is placed or mounted, or
// its lock is poisoned.
std::optional<std::filesystem::path> mounted_workspace_root(lib::App& app);

// A skill's folder as a repository path ending in "/" (its SKILL.md path without the
// file name, "\" written "/"); none for every other kind.
std::optional<std::string> skill_repo_dir(const veltrix::model::ArtifactId& id);

// The repository paths of the files the skill folder `folder` (as `skill_repo_dir` gives
// it) holds in the working tree, in byte order: its SKILL.md when that is a regular file,
// and every file of its folder walk (`walk_folder_tree`: hidden names, temporary files
// and links are left out). Nothing is read through a link; a folder that cannot be read
// adds what was found before it.
std::set<std::string> skill_working_files(const std::filesystem::path& data_root, std::string_view folder);

}  // namespace veltrix_lib::pr::support
