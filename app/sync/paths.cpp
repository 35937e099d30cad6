/*
 * Reduces paths to one textual form, without resolving ".." or links, so that equality becomes a
 * plain string comparison.
 */
#include "app/sync/paths.hpp"

#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync {

std::string normalize_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string out = text.starts_with('/') ? "/" : "";
  bool first = true;
  // Separators go between components only: "/w//Repo/" gives "/w/Repo", and "/" stays "/".
  for (std::string_view component : veltrix::platform::path_components(text)) {
    if (!first) out += '/';
    first = false;
    out += veltrix::platform::decode_lossy(component);
  }
  return out;
}

bool path_eq(const std::filesystem::path& a, const std::filesystem::path& b) {
  return normalize_path(a) == normalize_path(b);
}

}  // namespace veltrix_lib::sync
