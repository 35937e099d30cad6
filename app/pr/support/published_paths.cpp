/*
 * Classifies data-relative paths by their text alone, accepting side files, artifact paths and
 * legacy memory paths.
 */
#include "app/pr/support/published_paths.hpp"

#include "app/pr/memory_legacy.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::support {

bool is_context_file(std::string_view relative, std::string_view name) {
  constexpr std::string_view prefix = "contexts/";
  // The length test demands at least one slug character: "contexts//origins.yaml" has 22
  // characters, 9 + 12 + 1, and is refused, while "contexts/a/origins.yaml" has 23 and goes on.
  if (!relative.starts_with(prefix) || relative.size() <= prefix.size() + name.size() + 1) return false;
  std::string_view rest = relative.substr(prefix.size());
  if (!rest.ends_with(name)) return false;
  rest.remove_suffix(name.size());
  if (!rest.ends_with('/')) return false;
  rest.remove_suffix(1);
  // A slash left in the slug means deeper nesting, so "contexts/a/b/origins.yaml" fails with
  // "a/b".
  return !rest.empty() && rest.find('/') == std::string_view::npos && rest != "." && rest != "..";
}

bool is_side_file_path(std::string_view relative) {
  return relative == "workflow-type-denylist.yaml" || relative == "memory-meta.yaml" || relative == "categories.yaml" ||
         is_context_file(relative, "workflow-type.json") || is_context_file(relative, "origins.yaml");
}

bool is_published_path(std::string_view relative) {
  return is_side_file_path(relative) || veltrix::workspace::classify_path(relative).has_value() ||
         memory_legacy::memory_id_from_legacy_path(relative).has_value();
}

}  // namespace veltrix_lib::pr::support
