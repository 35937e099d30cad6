/*
 * Translates artifact identities, their scopes and their kinds between the core model and the wire
 * types, copying slugs and paths without checking or changing them. The two identity functions
 * mirror each other branch by branch and share the scope helpers, so a change to one direction
 * needs the same change in the other, or an identity no longer survives the round trip.
 */
#include "app/data/artifact_ids.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace veltrix_lib::commands {
namespace {

namespace dto = ipc::dto;
using veltrix::model::ArtifactId;
using Scope = veltrix::model::context_scope::Context;

dto::ContextScopeDto scope_to_dto(const Scope& scope) {
  if (const auto* named = std::get_if<Scope::Named>(&scope.value)) {
    return dto::ContextScopeDto{dto::ContextScopeDto::Named{named->slug}};
  }
  // Whatever is not Named becomes Global, so a further kind of scope would silently turn global
  // unless it gets its own test above.
  return dto::ContextScopeDto{dto::ContextScopeDto::Global{}};
}

Scope scope_from_dto(const dto::ContextScopeDto& scope) {
  if (const auto* named = std::get_if<dto::ContextScopeDto::Named>(&scope.value)) return Scope::named(named->slug);
  return Scope::global();
}

}  // namespace

dto::ArtifactIdDto artifact_id_to_dto(const ArtifactId& id) {
  // The lambda spells out its return type because the braced returns have no type to deduce.
  return std::visit(
      [](const auto& v) -> dto::ArtifactIdDto {
        using V = std::decay_t<decltype(v)>;
        // The tests compare types at compile time and the branches not taken are discarded, which
        // is why v.context may be read below although kinds such as Content are built from a slug
        // alone. No final else catches a type without a branch, so a new alternative needs one
        // here.
        if constexpr (std::is_same_v<V, ArtifactId::Content>) return {dto::ArtifactIdDto::Content{v.slug}};
        if constexpr (std::is_same_v<V, ArtifactId::Prompt>) return {dto::ArtifactIdDto::Prompt{v.slug}};
        if constexpr (std::is_same_v<V, ArtifactId::Flow>) return {dto::ArtifactIdDto::Flow{v.slug}};
        if constexpr (std::is_same_v<V, ArtifactId::Context>) return {dto::ArtifactIdDto::Context{v.slug}};
        if constexpr (std::is_same_v<V, ArtifactId::Skill>) {
          return {dto::ArtifactIdDto::Skill{scope_to_dto(v.context), v.slug}};
        }
        if constexpr (std::is_same_v<V, ArtifactId::Command>) {
          return {dto::ArtifactIdDto::Command{scope_to_dto(v.context), v.slug}};
        }
        if constexpr (std::is_same_v<V, ArtifactId::Agent>) {
          return {dto::ArtifactIdDto::Agent{scope_to_dto(v.context), v.slug}};
        }
        // A memory is identified by its subpath within the scope, where the other scoped kinds use
        // a slug.
        if constexpr (std::is_same_v<V, ArtifactId::Memory>) {
          return {dto::ArtifactIdDto::Memory{scope_to_dto(v.context), v.subpath}};
        }
      },
      id.value);
}

ArtifactId artifact_id_from_dto(const dto::ArtifactIdDto& id) {
  return std::visit(
      [](const auto& v) -> ArtifactId {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Content>) return {ArtifactId::Content{v.slug}};
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Prompt>) return {ArtifactId::Prompt{v.slug}};
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Flow>) return {ArtifactId::Flow{v.slug}};
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Context>) return {ArtifactId::Context{v.slug}};
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Skill>) {
          return {ArtifactId::Skill{scope_from_dto(v.context), v.slug}};
        }
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Command>) {
          return {ArtifactId::Command{scope_from_dto(v.context), v.slug}};
        }
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Agent>) {
          return {ArtifactId::Agent{scope_from_dto(v.context), v.slug}};
        }
        if constexpr (std::is_same_v<V, dto::ArtifactIdDto::Memory>) {
          return {ArtifactId::Memory{scope_from_dto(v.context), v.subpath}};
        }
      },
      id.value);
}

dto::ArtifactKindDto artifact_kind_dto(veltrix::model::ArtifactKind kind) {
  using K = veltrix::model::ArtifactKind;
  switch (kind) {
    case K::Content: return dto::ArtifactKindDto::Content;
    case K::Prompt: return dto::ArtifactKindDto::Prompt;
    case K::Flow: return dto::ArtifactKindDto::Flow;
    case K::Context: return dto::ArtifactKindDto::Context;
    case K::Skill: return dto::ArtifactKindDto::Skill;
    case K::Command: return dto::ArtifactKindDto::Command;
    case K::Agent: return dto::ArtifactKindDto::Agent;
    case K::Memory: return dto::ArtifactKindDto::Memory;
  }
  // Reached only by a value that is none of the cases above, which is undefined behaviour; a new
  // kind must be added to the switch first.
  std::unreachable();
}

}  // namespace veltrix_lib::commands
