/*
 * The switch holds the only spelling of each id, and the reverse lookup searches through it, so
 * both directions agree.
 */
#include "core/sync/provider.hpp"

#include <utility>

namespace veltrix::sync {

std::string_view provider_id(Provider provider) {
  switch (provider) {
    case Provider::claude: return "claude";
    case Provider::codex: return "codex";
    case Provider::antigravity: return "antigravity";
  }
  // Reaching this is undefined behaviour, so `provider` must hold one of the three enumerators.
  std::unreachable();
}

std::optional<Provider> provider_from_id(std::string_view id) {
  // A provider missing from this list would have an id that is never recognised.
  for (Provider provider : {Provider::claude, Provider::codex, Provider::antigravity}) {
    if (provider_id(provider) == id) return provider;
  }
  return std::nullopt;
}

bool is_context_memory_path(std::string_view context, std::string_view relative) {
  return context != "global" && relative.starts_with("memories/") && relative.ends_with("/AGENTS.md");
}

}  // namespace veltrix::sync
