#pragma once
// Path equality and containment by components, without touching the file system.
// Only "/" separates; repeated separators, a trailing one and "." components are
// ignored; ".." is kept as a component and never resolved; every component is
// compared byte for byte, so letter case matters. A leading "/" makes a path
// absolute, and an absolute path never equals or lies under a relative one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix::platform {

// The components of `path` that matter, in order: empty and "." ones dropped, ".."
// kept.
std::vector<std::string_view> path_components(std::string_view path);

// True when `a` and `b` have the same components and are both absolute or both
// relative: "/a//b/./" equals "/a/b", "a/../b" does not equal "b".
bool same_path(std::string_view a, std::string_view b);

// True when the components of `folder` are a leading part of those of `path`, both
// absolute or both relative; a path lies under itself. "/a/bc" is not under "/a/b".
bool path_is_under(std::string_view path, std::string_view folder);

// Orders paths by their components, each compared byte for byte, relative before
// absolute: "a/b" sorts before "a-b" (the reverse of raw byte order), and a folder
// before everything inside it. Equal under `same_path` means neither is less.
bool path_less(std::string_view a, std::string_view b);

// The names of the relative `path`, in order, empty components dropped; none as soon
// as the path is absolute or a component is "." or "..", or is not valid UTF-8.
std::optional<std::vector<std::string>> path_name_components(std::string_view path);

// `path_less` as a comparison object, for maps keyed by paths.
struct PathLess {
  bool operator()(std::string_view a, std::string_view b) const { return path_less(a, b); }
};

}  // namespace veltrix::platform
