/*
 * Converts one reverse-index entry into its wire form by mapping the artifact, the reference kind
 * and the site separately. Positions narrow from size_t to 32 bits on the way, through the two
 * `capped` overloads.
 */
#include "app/commands/referrers.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "core/resolve/refs.hpp"

namespace veltrix_lib::commands {
namespace {

namespace resolve = veltrix::resolve;
using ipc::dto::workspace::RefKindDto;
using ipc::dto::workspace::RefSiteDto;

// The comparison is made in size_t, before the cast. A bare cast would wrap 4294967296 to 0 and
// point at the first element; here it becomes 4294967295.
std::uint32_t capped(std::size_t n) {
  constexpr std::size_t top = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n < top ? n : top);
}

// No position stays no position, so a site for a whole value is not mistaken for list position 0.
std::optional<std::uint32_t> capped(std::optional<std::size_t> n) {
  if (!n) return std::nullopt;
  return capped(*n);
}

RefKindDto kind_dto(resolve::RefKind kind) {
  switch (kind) {
    case resolve::RefKind::ContentRef: return RefKindDto::ContentRef;
    case resolve::RefKind::PromptRef: return RefKindDto::PromptRef;
    case resolve::RefKind::ContextRef: return RefKindDto::ContextRef;
    case resolve::RefKind::ContextValueRef: return RefKindDto::ContextValueRef;
    case resolve::RefKind::ContextSoftTag: return RefKindDto::ContextSoftTag;
  }
  std::unreachable();
}

RefSiteDto site_dto(const resolve::RefSite& site) {
  using S = resolve::RefSite;
  return std::visit(
      [](const auto& s) -> RefSiteDto {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, S::Block>) {
          return {RefSiteDto::Block{capped(s.index)}};
        } else if constexpr (std::is_same_v<T, S::ContextRefField>) {
          return {RefSiteDto::ContextRefField{}};
        } else if constexpr (std::is_same_v<T, S::ContextTagField>) {
          return {RefSiteDto::ContextTagField{}};
        } else if constexpr (std::is_same_v<T, S::ContextValue>) {
          return {RefSiteDto::ContextValue{s.key, capped(s.item)}};
        } else {
          // The last branch accepts InputFrom alone, so adding an alternative to the site variant
          // stops compilation here until it gets its own mapping.
          static_assert(std::is_same_v<T, S::InputFrom>);
          return {RefSiteDto::InputFrom{s.input_name, capped(s.item)}};
        }
      },
      site.value);
}

}  // namespace

ipc::dto::workspace::ReferrerDto referrer_to_dto(const resolve::Referrer& referrer) {
  return {artifact_id_to_dto(referrer.artifact), kind_dto(referrer.ref_kind), site_dto(referrer.site)};
}

}  // namespace veltrix_lib::commands
