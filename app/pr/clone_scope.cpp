#include "app/pr/clone_scope.hpp"

#include <algorithm>

#include "platform/unicode.hpp"

namespace veltrix_lib::pr::clone_scope {

std::string repository_path(const veltrix::model::ArtifactId& id) {
  std::string path = veltrix::platform::decode_lossy(id.relative_path());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace veltrix_lib::pr::clone_scope
