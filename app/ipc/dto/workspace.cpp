/*
 * Translates between the core's render, context and conversion records and their wire
 * counterparts, copying field by field and deciding nothing itself. Render results go outward from
 * `from_output` through `from_spans` and `from_diagnostic`, while render inputs go inward from
 * `to_input_values` through `to_input_value`. Context values are mapped in both directions.
 * Variants are matched by type and enums by name, so the two sides need not share an order of
 * alternatives or enumerators.
 */
#include "app/ipc/dto/workspace.hpp"

#include <type_traits>
#include <utility>

#include "core/resolve/input_value.hpp"
#include "core/resolve/render_output.hpp"

namespace veltrix_lib::ipc::dto::workspace {
namespace {

namespace resolve = veltrix::resolve;
namespace model = veltrix::model;
namespace convert = veltrix::convert;

// The switch has no default, so a compiler that checks enum switches can report a severity added
// to the core and not handled here.
DiagnosticSeverityDto severity_dto(resolve::Severity severity) {
  switch (severity) {
    case resolve::Severity::Error: return DiagnosticSeverityDto::Error;
    case resolve::Severity::Warning: return DiagnosticSeverityDto::Warning;
    case resolve::Severity::Info: return DiagnosticSeverityDto::Info;
  }
  // Every listed enumerator returns above; reaching this point with any other value is undefined
  // behaviour.
  std::unreachable();
}

// Sets the kind and the one or two fields its parameters fill; the rest stay null.
void fill_kind(DiagnosticDto& out, const resolve::DiagnosticKind& kind) {
  // Each branch is chosen at compile time for one alternative. A `DepthExceeded` with limit 8, for
  // example, sets `kind` and `limit` to 8 and leaves `slug`, `input`, `key`, `found` and
  // `cycle_path` null.
  std::visit(
      [&out](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        using D = DiagnosticKindDto;
        if constexpr (std::is_same_v<K, resolve::BrokenContentRef>) {
          out.kind = D::BrokenContentRef;
          out.slug = k.slug;
        } else if constexpr (std::is_same_v<K, resolve::BrokenPromptRef>) {
          out.kind = D::BrokenPromptRef;
          out.slug = k.slug;
        } else if constexpr (std::is_same_v<K, resolve::BrokenInputRef>) {
          out.kind = D::BrokenInputRef;
          out.input = k.input;
        } else if constexpr (std::is_same_v<K, resolve::UnresolvedInput>) {
          out.kind = D::UnresolvedInput;
          out.input = k.input;
        } else if constexpr (std::is_same_v<K, resolve::UnresolvedContextKey>) {
          out.kind = D::UnresolvedContextKey;
          out.key = k.key;
        } else if constexpr (std::is_same_v<K, resolve::ContextKeyWrongKind>) {
          out.kind = D::ContextKeyWrongKind;
          out.key = k.key;
          out.found = k.found;
        } else if constexpr (std::is_same_v<K, resolve::EmbeddingCycle>) {
          out.kind = D::EmbeddingCycle;
          out.cycle_path = k.cycle_path;
        } else if constexpr (std::is_same_v<K, resolve::DepthExceeded>) {
          out.kind = D::DepthExceeded;
          out.limit = k.limit;
        } else {
          // The last branch asserts its type instead of assuming it, so a kind added to the core
          // variant stops the build here rather than being reported as empty content.
          static_assert(std::is_same_v<K, resolve::EmbeddedContentEmpty>);
          out.kind = D::EmbeddedContentEmpty;
          out.slug = k.slug;
        }
      },
      kind);
}

}  // namespace

std::vector<BlockSpanDto> BlockSpanDto::from_spans(const std::vector<resolve::BlockSpan>& spans) {
  std::vector<BlockSpanDto> out;
  out.reserve(spans.size());
  // The initializer is positional and all three target members are 32-bit integers, so reordering
  // the members of `BlockSpanDto` would still compile but mix up the values.
  for (const resolve::BlockSpan& s : spans) out.push_back(BlockSpanDto{s.block_index, s.start_line, s.end_line});
  return out;
}

DiagnosticDto DiagnosticDto::from_diagnostic(const resolve::Diagnostic& diagnostic) {
  // Starts from the struct's default kind and severity; both are overwritten below, and the block
  // index is copied whether or not it is known.
  DiagnosticDto out;
  fill_kind(out, diagnostic.kind);
  out.severity = severity_dto(diagnostic.severity);
  out.block_index = diagnostic.block_index;
  return out;
}

RenderOutputDto RenderOutputDto::from_output(const resolve::RenderOutput& output) {
  // The text is copied and the spans converted at once; the closing empty braces leave
  // `diagnostics` empty for the loop, which keeps the core's order.
  RenderOutputDto out{output.text, BlockSpanDto::from_spans(output.spans), {}};
  out.diagnostics.reserve(output.diagnostics.size());
  for (const resolve::Diagnostic& d : output.diagnostics) out.diagnostics.push_back(DiagnosticDto::from_diagnostic(d));
  return out;
}

ContextValueKindDto ContextValueKindDto::from_kind(const model::ContextValueKind& kind) {
  using V = model::ContextValue;
  // The explicit return type lets the branches return braced lists. Scalar and slug reference both
  // carry a string, so the branch must follow the alternative's type and not its payload.
  return std::visit(
      [](const auto& k) -> ContextValueKindDto {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, V::Scalar>) {
          return {Scalar{k.value}};
        } else if constexpr (std::is_same_v<K, V::List>) {
          return {List{k.value}};
        } else if constexpr (std::is_same_v<K, V::SlugRef>) {
          return {SlugRef{k.value}};
        } else {
          static_assert(std::is_same_v<K, V::ListOfSlugRef>);
          return {ListOfSlugRef{k.value}};
        }
      },
      kind);
}

model::ContextValueKind ContextValueKindDto::to_kind() const {
  using V = model::ContextValue;
  // The branches yield four different types and `std::visit` needs one common result, hence the
  // explicit return type. Each payload is copied unchanged, so `from_kind` followed by this gives
  // back an equal value.
  return std::visit(
      [](const auto& k) -> model::ContextValueKind {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Scalar>) {
          return V::Scalar{k.value};
        } else if constexpr (std::is_same_v<K, List>) {
          return V::List{k.value};
        } else if constexpr (std::is_same_v<K, SlugRef>) {
          return V::SlugRef{k.value};
        } else {
          static_assert(std::is_same_v<K, ListOfSlugRef>);
          return V::ListOfSlugRef{k.value};
        }
      },
      value);
}

convert::ContextValueType to_value_type(ContextValueTypeDto type) {
  using T = convert::ContextValueType;
  // Maps by name rather than by a numeric cast, so reordering either enum cannot silently change a
  // type.
  switch (type) {
    case ContextValueTypeDto::Scalar: return T::Scalar;
    case ContextValueTypeDto::List: return T::List;
    case ContextValueTypeDto::SlugRef: return T::SlugRef;
    case ContextValueTypeDto::ListOfSlugRef: return T::ListOfSlugRef;
  }
  std::unreachable();
}

ContextValueTypeDto value_type_dto(convert::ContextValueType type) {
  using T = convert::ContextValueType;
  switch (type) {
    case T::Scalar: return ContextValueTypeDto::Scalar;
    case T::List: return ContextValueTypeDto::List;
    case T::SlugRef: return ContextValueTypeDto::SlugRef;
    case T::ListOfSlugRef: return ContextValueTypeDto::ListOfSlugRef;
  }
  std::unreachable();
}

ConversionResultDto ConversionResultDto::from_result(const convert::ConversionResult& result) {
  // `lossy` is taken over from the core, not recomputed from the list that is filled next.
  ConversionResultDto out{ContextValueKindDto::from_kind(result.converted), result.lossy, result.kept, {}};
  out.discarded.reserve(result.discarded.size());
  for (const convert::DiscardReason& d : result.discarded) {
    // Turns a kind plus a string into a typed alternative: an excess item "b" becomes
    // `ExcessItem{"b"}`, while an unmatched "x" lands in the member named `slug`. Order is kept.
    switch (d.kind) {
      case convert::DiscardReason::Kind::ExcessItem:
        out.discarded.push_back(DiscardReasonDto{DiscardReasonDto::ExcessItem{d.value}});
        break;
      case convert::DiscardReason::Kind::UnmatchedSlug:
        out.discarded.push_back(DiscardReasonDto{DiscardReasonDto::UnmatchedSlug{d.value}});
        break;
    }
  }
  return out;
}

resolve::InputValue InputValueDto::to_input_value() const {
  using V = resolve::InputValue;
  // Four of the five alternatives hold a string, so the type alone records how the value is to be
  // rendered; merging branches would lose it.
  return std::visit(
      [](const auto& v) -> V {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Text>) {
          return V{V::Text{v.value}};
        } else if constexpr (std::is_same_v<T, File>) {
          return V{V::File{v.value}};
        } else if constexpr (std::is_same_v<T, Xml>) {
          return V{V::Xml{v.value}};
        } else if constexpr (std::is_same_v<T, Content>) {
          return V{V::Content{v.value}};
        } else {
          static_assert(std::is_same_v<T, Bool>);
          return V{V::Bool{v.value}};
        }
      },
      value);
}

resolve::InputValues to_input_values(const InputValuesDto& inputs) {
  resolve::InputValues out;
  // The map holds each name once, so `set` runs once per input, in the map's sorted order. An
  // empty map gives an `InputValues` on which nothing was set.
  for (const auto& [name, value] : inputs) out.set(name, value.to_input_value());
  return out;
}

}  // namespace veltrix_lib::ipc::dto::workspace
