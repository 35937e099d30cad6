#include "app/sync/scan.hpp"

#include <string>

namespace veltrix_lib::sync::scan {

std::optional<veltrix::model::ArtifactId> classify_source_path(std::string_view context, std::string_view relative) {
  using veltrix::model::ArtifactId;
  namespace scope = veltrix::model::context_scope;
  constexpr std::string_view kFolder = "memories/";
  constexpr std::string_view kFile = "AGENTS.md";
  if (!relative.starts_with(kFolder) || !relative.ends_with(kFile)) return std::nullopt;
  std::string_view inner = relative.substr(kFolder.size());
  std::string subpath;
  if (inner != kFile) {
    inner.remove_suffix(kFile.size());
    if (inner.size() < 2 || !inner.ends_with('/')) return std::nullopt;
    subpath = std::string(inner.substr(0, inner.size() - 1));
  }
  auto owner = context == scope::kGlobalSlug ? scope::Context::global() : scope::Context::named(std::string(context));
  return ArtifactId{ArtifactId::Memory{std::move(owner), std::move(subpath)}};
}

}  // namespace veltrix_lib::sync::scan
