/*
 * Resolves paths through the file system, then compares the results as text or by components.
 * Canonical forms count only when both sides resolved; one unresolved side sends both back to the
 * paths as given, so a resolved form is not matched against an unresolved one. Locating a path
 * touches the disk, while same_location works only on what was located before.
 */
#include "app/fs/path_identity.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::path_identity {

std::optional<std::string> canonical_path_text(const std::filesystem::path& path) {
  // The C library would resolve only the part before a NUL.
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return veltrix::platform::decode_lossy(canonical.native());
}

bool paths_refer_to_same_location(const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_location(locate_path(a), locate_path(b));
}

PathLocation locate_path(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return PathLocation{path, std::nullopt};
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return PathLocation{path, std::nullopt};
  return PathLocation{path, std::move(canonical)};
}

bool same_location(const PathLocation& a, const PathLocation& b) {
  if (a.canonical && b.canonical) return veltrix::platform::same_path(a.canonical->native(), b.canonical->native());
  return veltrix::platform::same_path(a.given.native(), b.given.native());
}

Nesting nesting_of(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const PathLocation a = locate_path(path);
  const PathLocation b = locate_path(folder);
  const bool resolved = a.canonical && b.canonical;
  // Without canonical forms the dots are folded by text alone: /a/x/../b becomes /a/b even if x is
  // a link that leads elsewhere.
  const std::string left = (resolved ? *a.canonical : a.given.lexically_normal()).native();
  const std::string right = (resolved ? *b.canonical : b.given.lexically_normal()).native();
  const auto parts_a = veltrix::platform::path_components(left);
  const auto parts_b = veltrix::platform::path_components(right);
  const std::size_t shared = std::min(parts_a.size(), parts_b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    // Whole components are compared, so /data/ab is apart from /data/a although its text begins
    // the same.
    if (parts_a[i] != parts_b[i]) return Nesting::apart;
  }
  if (parts_a.size() == parts_b.size()) return Nesting::same;
  // All shared components match here, so the longer path is the deeper one: /a/b/c against /a/b is
  // inside.
  return parts_a.size() > parts_b.size() ? Nesting::inside : Nesting::holds;
}

}  // namespace veltrix_lib::path_identity
