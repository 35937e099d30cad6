#pragma once
// The records that name artifacts between the core and the interface: the identity
// `ArtifactIdDto`, its context scope `ContextScopeDto` and the bare kind
// `ArtifactKindDto`. Their JSON forms, decoders with their messages, debug texts and
// typed descriptions all come from the descriptors below (core/record).
#include <string>
#include <variant>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

inline constexpr const char* kArtifactsModule = "veltrix_lib::ipc::dto::artifacts";

// The built-in global context or a named one, tagged by "kind".
struct ContextScopeDto {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };
  struct Named {
    std::string slug;
    friend bool operator==(const Named&, const Named&) = default;
  };
  std::variant<Global, Named> value;
  friend bool operator==(const ContextScopeDto&, const ContextScopeDto&) = default;
};

// One artifact's identity, tagged by "kind"; the variants follow the order of the
// artifact kinds, which is also their position when a stored tag is a number.
struct ArtifactIdDto {
  struct Content {
    std::string slug;
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Prompt {
    std::string slug;
    friend bool operator==(const Prompt&, const Prompt&) = default;
  };
  struct Flow {
    std::string slug;
    friend bool operator==(const Flow&, const Flow&) = default;
  };
  struct Context {
    std::string slug;
    friend bool operator==(const Context&, const Context&) = default;
  };
  struct Skill {
    ContextScopeDto context;
    std::string slug;
    friend bool operator==(const Skill&, const Skill&) = default;
  };
  struct Command {
    ContextScopeDto context;
    std::string slug;
    friend bool operator==(const Command&, const Command&) = default;
  };
  struct Agent {
    ContextScopeDto context;
    std::string slug;
    friend bool operator==(const Agent&, const Agent&) = default;
  };
  struct Memory {
    ContextScopeDto context;
    std::string subpath;  // empty for the root memory of the context
    friend bool operator==(const Memory&, const Memory&) = default;
  };
  std::variant<Content, Prompt, Flow, Context, Skill, Command, Agent, Memory> value;
  friend bool operator==(const ArtifactIdDto&, const ArtifactIdDto&) = default;
};

// The flat kind, written as its bare name ("skill").
enum class ArtifactKindDto { Content, Prompt, Flow, Context, Skill, Command, Agent, Memory };

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ContextScopeDto>
inline const auto record_of<Self> = [] {
  using S = Self;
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

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ArtifactKindDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  return closed_set("ArtifactKindDto", veltrix_lib::ipc::dto::kArtifactsModule,
                    doc(" The flat artifact kind — for sidebar grouping without destructuring an id.\n"
                        " `Deserialize` because `CategoryEntryDto` (a `save_categories_registry`\n"
                        " argument) carries it inbound too."),
                    rename_all(snake_case), unit("Content", K::Content), unit("Prompt", K::Prompt),
                    unit("Flow", K::Flow), unit("Context", K::Context), unit("Skill", K::Skill),
                    unit("Command", K::Command), unit("Agent", K::Agent), unit("Memory", K::Memory));
}();

}  // namespace veltrix::record
