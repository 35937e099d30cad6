#include "app/pr/memory_legacy.hpp"

#include <string_view>

#include "app/pr/clone_scope.hpp"

namespace veltrix_lib::pr::memory_legacy {

std::optional<std::string> legacy_memory_path(const veltrix::model::ArtifactId& id) {
  if (id.kind() != veltrix::model::ArtifactKind::Memory) return std::nullopt;
  constexpr std::string_view kCurrent = "AGENTS.md";
  std::string path = clone_scope::repository_path(id);
  if (!path.ends_with(kCurrent)) return std::nullopt;
  path.resize(path.size() - kCurrent.size());
  path += "CLAUDE.md";
  return path;
}

}  // namespace veltrix_lib::pr::memory_legacy
