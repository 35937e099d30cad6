#pragma once
// What the sync writers ask of the git repository around a target: the view of the
// agent-tool paths it tracks, and whether its index moved since the view was taken.
// Building the view with git belongs to the repository guard, which is not here yet;
// until it is, callers hand no view and nothing is screened.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace veltrix_lib::sync::repository_guard {

// A file's stamp as the view compares it: present, size and last-write time.
struct FileStamp {
  bool present = false;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct RepositoryView {
  std::filesystem::path index_path;  // the index file, as git names it
  FileStamp index_stamp;             // read when the view was taken
  std::set<std::string> tracked;        // path keys of tracked agent-tool files
  std::set<std::string> skill_folders;  // skill folder keys of those
};

// The stamp of `path` now, links followed; absent when it cannot be read.
FileStamp read_stamp(const std::filesystem::path& path);

// The plain components of `relative` joined with "/", lower-cased (ASCII).
std::string path_key(const std::filesystem::path& relative);

// "<first>/skills/<third>" for a key of four or more parts under ".claude/skills/" or
// ".agents/skills/"; none otherwise.
std::optional<std::string> skill_key(std::string_view key);

enum class PathSetAnswer : std::uint8_t { not_tracked = 0, tracked = 1, in_tracked_skill_folder = 2 };

// Whether the view tracks `relative`, or a skill folder it lies in.
PathSetAnswer path_set_contains(const RepositoryView& view, const std::filesystem::path& relative);

// Whether the index file's stamp now equals the one the view recorded.
bool index_unchanged(const RepositoryView& view);

}  // namespace veltrix_lib::sync::repository_guard
