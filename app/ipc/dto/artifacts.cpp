/*
 * Holds the descriptors of an artifact's identity and of its context scope, then instantiates the
 * codecs built from them. The descriptors are visible only in this source file; other code reaches
 * these records through the `Codec` specialisations in the header. The scope comes first because
 * four of the identity's variants embed it.
 */
#include "app/ipc/dto/artifacts.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ContextScopeDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The tag and the variant's fields share one object: a named scope with the slug `web` has
  // `kind` `named` beside `slug` `web`, and the global scope has `kind` alone.
  return tagged_union(
      "ContextScopeDto", veltrix_lib::ipc::dto::kArtifactsModule, &S::value,
      doc(" The deployment context of a deployable artifact — mirrors\n"
          " `model::context_scope::Context`."),
      rename_all(snake_case), tag("kind"),
      variant<typename S::Global>("Global", " The built-in `global` context."),
      variant<typename S::Named>("Named", " A named context, carrying the context slug.",
                        field("slug", &S::Named::slug, " The context slug.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ArtifactIdDto>
inline const auto record_of<Self> = [] {
  using A = Self;
  // Keep these variants in the order of the `std::variant` in the header, since position can also
  // identify a stored kind. A skill `lint` in the global context nests one tagged object in
  // another: `kind` is `skill`, `context` is an object whose `kind` is `global`, and `slug` is
  // `lint`. Memory differs from its neighbours in using `subpath`, where an empty string is a
  // valid value.
  return tagged_union(
      "ArtifactIdDto", veltrix_lib::ipc::dto::kArtifactsModule, &A::value,
      doc(" An artifact's identity — mirrors `model::ArtifactId`. One id type is used\n"
          " everywhere: command arguments, summaries, and watcher events."),
      rename_all(snake_case), tag("kind"),
      variant<typename A::Content>("Content", " A `content` artifact.",
                          field("slug", &A::Content::slug, " The content slug.")),
      variant<typename A::Prompt>("Prompt", " A `prompt` artifact.", field("slug", &A::Prompt::slug, " The prompt slug.")),
      variant<typename A::Flow>("Flow", " A `flow` artifact.", field("slug", &A::Flow::slug, " The flow slug.")),
      variant<typename A::Context>("Context", " A `context` artifact.",
                          field("slug", &A::Context::slug, " The context slug.")),
      variant<typename A::Skill>("Skill", " A `skill` artifact.",
                        field("context", &A::Skill::context, " The skill's deployment context."),
                        field("slug", &A::Skill::slug, " The skill slug (its folder name).")),
      variant<typename A::Command>("Command", " A `command` artifact.",
                          field("context", &A::Command::context, " The command's deployment context."),
                          field("slug", &A::Command::slug, " The command slug (its filename stem).")),
      variant<typename A::Agent>("Agent", " An `agent` artifact.",
                        field("context", &A::Agent::context, " The agent's deployment context."),
                        field("slug", &A::Agent::slug, " The agent slug (its filename stem).")),
      variant<typename A::Memory>("Memory", " A `memory` artifact, identified by sub-path (empty = the root memory).",
                         field("context", &A::Memory::context, " The memory's deployment context."),
                         field("subpath", &A::Memory::subpath,
                               " The sub-path under `memories/` (empty for the root memory).")));
}();

// These definitions answer the `extern template` declarations in the header; without them, users
// of the codecs would fail to link. They stay below the descriptors, because a specialisation must
// be declared before the first use that would instantiate it.
template struct CompiledCodec<veltrix_lib::ipc::dto::ContextScopeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactIdDto>;

}  // namespace veltrix::record
