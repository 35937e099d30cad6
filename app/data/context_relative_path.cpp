/*
 * Turns an artifact id into a context folder and a prefix by visiting the id's variant. The branch
 * is picked per type at compile time, so a kind without its own branch still compiles and gives
 * none.
 */
#include "app/data/context_relative_path.hpp"

#include <type_traits>
#include <variant>

namespace veltrix_lib::commands {

using veltrix::model::ArtifactId;

std::optional<ContextRelativePath> context_relative_path(const ArtifactId& id) {
  return std::visit(
      [](const auto& artifact) -> std::optional<ContextRelativePath> {
        using T = std::decay_t<decltype(artifact)>;
        if constexpr (std::is_same_v<T, ArtifactId::Context>) {
          return ContextRelativePath{artifact.slug, ""};
        } else if constexpr (std::is_same_v<T, ArtifactId::Skill>) {
          // The closing slash also keeps neighbours apart: "skills/lint/" is no prefix of
          // "skills/lint-extra/SKILL.md".
          return ContextRelativePath{std::string(artifact.context.folder()), "skills/" + artifact.slug + "/"};
        } else if constexpr (std::is_same_v<T, ArtifactId::Command>) {
          return ContextRelativePath{std::string(artifact.context.folder()), "commands/" + artifact.slug + ".md"};
        } else if constexpr (std::is_same_v<T, ArtifactId::Agent>) {
          return ContextRelativePath{std::string(artifact.context.folder()), "agents/" + artifact.slug + ".md"};
        } else if constexpr (std::is_same_v<T, ArtifactId::Memory>) {
          // An empty subpath must not bring its own slash: "a/b" gives "memories/a/b/AGENTS.md".
          return ContextRelativePath{
              std::string(artifact.context.folder()),
              artifact.subpath.empty() ? "memories/AGENTS.md" : "memories/" + artifact.subpath + "/AGENTS.md"};
        } else {
          return std::nullopt;
        }
      },
      id.value);
}

}  // namespace veltrix_lib::commands
