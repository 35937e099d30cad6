/*
 * Builds the automatic one-line messages for file writes, deletions and renames. An artifact is
 * described by its kind and name through `artifact_label`, which both message builders share; a
 * path without an artifact is matched against the known side files.
 */
#include "app/pr/create/messages.hpp"

#include <array>
#include <utility>
#include <variant>

#include "app/data/paths.hpp"

namespace veltrix_lib::pr::create {
namespace {

using veltrix::model::ArtifactId;

// The position is the contract with `auto_message`: 0 is Create, 1 Update and 2 Delete, so
// reordering changes the wording.
constexpr std::array<std::string_view, 3> kVerbs{"Create", "Update", "Delete"};

}  // namespace

// The kind is a view of a string literal and stays valid after `id` is gone; the name is an owned
// copy.
std::pair<std::string_view, std::string> artifact_label(const ArtifactId& id) {
  return std::visit(
      [](const auto& a) -> std::pair<std::string_view, std::string> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, ArtifactId::Content>) return {"content", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Prompt>) return {"prompt", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Flow>) return {"flow", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Context>) return {"context", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Skill>) return {"skill", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Command>) return {"command", a.slug};
        else if constexpr (std::is_same_v<A, ArtifactId::Agent>) return {"agent", a.slug};
        else {
          // A kind added to the variant without a branch above fails to compile here.
          static_assert(std::is_same_v<A, ArtifactId::Memory>, "every kind has its label");
          return {"memory", a.subpath.empty() ? std::string("AGENTS.md") : a.subpath};
        }
      },
      id.value);
}

std::string auto_message(int verb, const std::optional<ArtifactId>& id, std::string_view relative_path) {
  // `at` throws `std::out_of_range` for a verb outside 0 to 2; a negative one becomes a huge index
  // in the cast and throws too.
  const std::string prefix(kVerbs.at(static_cast<std::size_t>(verb)));
  // The artifact takes precedence over the path: verb 0 with a skill whose slug is "demo" gives
  // "Create skill: demo".
  if (id) {
    auto [kind, name] = artifact_label(*id);
    return prefix + " " + std::string(kind) + ": " + name;
  }
  if (relative_path == "memory-meta.yaml") return prefix + " memory metadata";
  if (relative_path == "workflow-type-denylist.yaml") return prefix + " workflow-type denylist";
  if (auto slug = commands::context_slug_of_sidecar_path(relative_path, "workflow-type.json")) {
    return prefix + " workflow type: " + *slug;
  }
  if (auto slug = commands::context_slug_of_sidecar_path(relative_path, "origins.yaml")) {
    return prefix + " origins: " + *slug;
  }
  // Any path not matched above gets this wording, so a further side file needs its own branch
  // before this line.
  return prefix + " categories registry";
}

std::string auto_rename_message(const ArtifactId& old_id, const ArtifactId& new_id) {
  // The kind is taken from the old artifact alone, and the new one adds only its name: prompts "a"
  // and "b" give "Rename prompt: a → b".
  auto [kind, old_name] = artifact_label(old_id);
  return "Rename " + std::string(kind) + ": " + old_name + " \u2192 " + artifact_label(new_id).second;
}

}  // namespace veltrix_lib::pr::create
