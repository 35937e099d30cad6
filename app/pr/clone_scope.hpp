#pragma once
// Artifacts named as git and the hosting service name them.
#include <string>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::clone_scope {

// The artifact's data-relative path as valid UTF-8 (invalid sequences replaced by
// U+FFFD) with every "\" written "/".
std::string repository_path(const veltrix::model::ArtifactId& id);

}  // namespace veltrix_lib::pr::clone_scope
