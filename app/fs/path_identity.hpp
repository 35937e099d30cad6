#pragma once
// Whether two paths name one location on disk: through their canonical forms when both
// resolve, else as given.
#include <filesystem>
#include <optional>
#include <string>

namespace veltrix_lib::path_identity {

// The canonical form of `path` as text (bytes that are not UTF-8 become U+FFFD), or
// none when it cannot be resolved.
std::optional<std::string> canonical_path_text(const std::filesystem::path& path);

// Whether two paths name one location: their canonical forms when both resolve, else
// the paths as given, compared as `platform::same_path` compares them.
bool paths_refer_to_same_location(const std::filesystem::path& a, const std::filesystem::path& b);

// A path with its canonical form, resolved once, for comparisons that must not touch
// the disk (inside a saved-state transaction).
struct PathLocation {
  std::filesystem::path given;
  std::optional<std::filesystem::path> canonical;  // none when it does not resolve
};
PathLocation locate_path(const std::filesystem::path& path);
// `paths_refer_to_same_location` on resolved forms.
bool same_location(const PathLocation& a, const PathLocation& b);

// How `path` lies against `folder`: the same location, inside it, holding it, or apart.
// Compared component by component on the canonical forms when both resolve, else on
// the paths as given, lexically normalised.
enum class Nesting { apart, same, inside, holds };
Nesting nesting_of(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace veltrix_lib::path_identity
