#pragma once
// Path comparison for targets and requests without touching the disk: component by
// component and case-sensitive, by the rule `platform::same_path` applies.
#include <filesystem>
#include <string>

namespace veltrix_lib::sync {

// The comparison form of `path`: its components (empty and "." ones dropped, ".."
// kept) joined with "/", after a leading "/" when it is absolute; bytes that are not
// UTF-8 become U+FFFD. "/w/Repo/" gives "/w/Repo".
std::string normalize_path(const std::filesystem::path& path);

// Whether the comparison forms of `a` and `b` are equal byte for byte.
bool path_eq(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace veltrix_lib::sync
