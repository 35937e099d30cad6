#pragma once
// The identity of every artifact in the data folder, and the one place that turns an
// identity into the artifact's path inside the data folder.
#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/context_scope.hpp"

namespace veltrix::model {

// The artifact kinds in their fixed order: the order of `ArtifactId`'s variants and
// of every per-kind table.
enum class ArtifactKind { Content, Prompt, Flow, Context, Skill, Command, Agent, Memory };

// One artifact, by kind and name. Equal exactly when kind, scope and texts are equal
// byte for byte; ordered by kind first, then by the fields in declaration order.
struct ArtifactId {
  struct Content {
    std::string slug;
    friend bool operator==(const Content&, const Content&) = default;
    friend auto operator<=>(const Content&, const Content&) = default;
  };
  struct Prompt {
    std::string slug;
    friend bool operator==(const Prompt&, const Prompt&) = default;
    friend auto operator<=>(const Prompt&, const Prompt&) = default;
  };
  struct Flow {
    std::string slug;
    friend bool operator==(const Flow&, const Flow&) = default;
    friend auto operator<=>(const Flow&, const Flow&) = default;
  };
  // A context's values.yaml; the built-in context has the slug "global".
  struct Context {
    std::string slug;
    friend bool operator==(const Context&, const Context&) = default;
    friend auto operator<=>(const Context&, const Context&) = default;
  };
  struct Skill {
    context_scope::Context context;
    std::string slug;  // the skill's folder name
    friend bool operator==(const Skill&, const Skill&) = default;
    friend auto operator<=>(const Skill&, const Skill&) = default;
  };
  struct Command {
    context_scope::Context context;
    std::string slug;  // the file name stem
    friend bool operator==(const Command&, const Command&) = default;
    friend auto operator<=>(const Command&, const Command&) = default;
  };
  struct Agent {
    context_scope::Context context;
    std::string slug;  // the file name stem
    friend bool operator==(const Agent&, const Agent&) = default;
    friend auto operator<=>(const Agent&, const Agent&) = default;
  };
  struct Memory {
    context_scope::Context context;
    std::string subpath;  // folder levels under memories/ joined by "/"; empty for the root memory
    friend bool operator==(const Memory&, const Memory&) = default;
    friend auto operator<=>(const Memory&, const Memory&) = default;
  };

  std::variant<Content, Prompt, Flow, Context, Skill, Command, Agent, Memory> value;

  ArtifactKind kind() const { return static_cast<ArtifactKind>(value.index()); }

  // The artifact's file relative to the data root, always with "/" separators: for a
  // skill its SKILL.md, for a memory its AGENTS.md. Inserts the texts as they are and
  // never fails, so the path stays inside the kind's folder only for identities that
  // `checked_disk_path` accepts.
  std::string relative_path() const;

  // The artifact's file under `data_root`: the only way to build a disk path from an
  // identity that came from outside. Fails with "artifact path escapes the data
  // folder: " and the relative path unless the slug, the context slug and every
  // memory sub-path level are single components (not empty, ".", "..", and without
  // "/", "\" or NUL); the empty memory sub-path is the root memory and passes.
  std::expected<std::filesystem::path, std::string> checked_disk_path(
      const std::filesystem::path& data_root) const;

  friend bool operator==(const ArtifactId&, const ArtifactId&) = default;
  friend auto operator<=>(const ArtifactId&, const ArtifactId&) = default;
};

// Why an identity from outside cannot name a new artifact, or none: its slug and its
// named context's slug by `new_name_fault`, a memory's sub-path by `new_path_fault`.
// An artifact already on disk keeps the name it has; callers ask only for a new one.
std::optional<std::string> new_artifact_fault(const ArtifactId& id);

// The identity as debug texts and logs show it, texts quoted by `json::quote_debug`:
// `Prompt("x")` for content, prompt, flow and context; `Skill { context: Named("t"),
// slug: "s" }` for skill, command and agent; `Memory { context: Global, subpath: "" }`.
std::string debug_text(const ArtifactId& id);

// True when `text` can stand as one path component on its own: not empty, not "." or
// "..", and without "/", "\" or NUL.
bool is_single_path_component(std::string_view text);

}  // namespace veltrix::model

namespace veltrix::model::context_scope {

// `Global`, or `Named("t")` with the slug quoted by `json::quote_debug`.
std::string debug_text(const Context& context);

}  // namespace veltrix::model::context_scope

template <>
struct std::hash<veltrix::model::ArtifactId> {
  std::size_t operator()(const veltrix::model::ArtifactId& id) const noexcept;
};
