#pragma once
// Where an artifact lives inside its context folder: the pair a delete approval, a
// provider copy key and the scan of main's paths all name an artifact by.
#include <optional>
#include <string>

#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands {

struct ContextRelativePath {
  std::string context;  // the folder under contexts/: "global" or the context's slug
  std::string prefix;   // with "/" separators; empty means the whole context folder
  friend bool operator==(const ContextRelativePath&, const ContextRelativePath&) = default;
};

// None for content, prompt and flow, which live outside contexts/. A skill's prefix
// ends in "/" so it covers the whole folder: SKILL.md and every asset.
std::optional<ContextRelativePath> context_relative_path(const veltrix::model::ArtifactId& id);

}  // namespace veltrix_lib::commands
