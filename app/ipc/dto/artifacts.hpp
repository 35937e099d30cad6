#pragma once
// The records that name artifacts between the core and the interface: the identity
// `ArtifactIdDto`, its context scope `ContextScopeDto` and the bare kind
// `ArtifactKindDto`. Their JSON forms, decoders with their messages, debug texts and
// typed descriptions all come from their descriptors (core/record): the kind's below,
// the identity's and the scope's in artifacts.cpp, which compiles their codecs once.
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

// Compiled once, in artifacts.cpp: an identity travels in most commands and events.
template <>
struct Codec<veltrix_lib::ipc::dto::ContextScopeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::ContextScopeDto> {};
template <>
struct Codec<veltrix_lib::ipc::dto::ArtifactIdDto> : CompiledCodec<veltrix_lib::ipc::dto::ArtifactIdDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::ContextScopeDto>;
extern template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactIdDto>;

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
