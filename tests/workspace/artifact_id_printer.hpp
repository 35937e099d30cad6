#pragma once
// Failure messages name an identity by kind, scope and path instead of its bytes.
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/artifact_id.hpp"

namespace veltrix::model {

inline void PrintTo(const ArtifactId& id, std::ostream* out) {
  static constexpr std::string_view kKinds[] = {"Content", "Prompt", "Flow",    "Context",
                                                "Skill",   "Command", "Agent", "Memory"};
  *out << kKinds[id.value.index()];
  std::visit(
      [out](const auto& v) {
        if constexpr (requires { v.context; }) *out << (v.context.is_global() ? " Global" : " Named");
      },
      id.value);
  *out << " " << id.relative_path();
}

// The same text, for tables of expected identities.
inline std::string id_text(const ArtifactId& id) {
  std::ostringstream out;
  PrintTo(id, &out);
  return out.str();
}

}  // namespace veltrix::model
