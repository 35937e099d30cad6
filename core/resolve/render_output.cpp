/*
 * Picks a diagnostic's severity from the type its variant holds, by a compile-time branch per
 * alternative.
 */
#include "core/resolve/render_output.hpp"

#include <type_traits>

namespace veltrix::resolve {

Severity severity_of(const DiagnosticKind& kind) {
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, UnresolvedInput> || std::is_same_v<K, UnresolvedContextKey> ||
                      std::is_same_v<K, ContextKeyWrongKind>) {
          return Severity::Warning;
        } else if constexpr (std::is_same_v<K, EmbeddedContentEmpty>) {
          return Severity::Info;
        } else {
          // A kind added to the variant without its own branch lands here as an error, with no
          // compile failure.
          return Severity::Error;
        }
      },
      kind);
}

}  // namespace veltrix::resolve
