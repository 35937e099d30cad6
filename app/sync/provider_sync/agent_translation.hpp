#pragma once
// The translation of an agent source into the agent file another agent tool reads:
// Codex's TOML or Antigravity's markdown. Pure: reads and writes no file.
#include <string_view>

#include "app/sync/provider_sync/translation_cache.hpp"

namespace veltrix_lib::sync::provider_sync {

// The agent `relative` of `context` as `provider` reads it, with the agent's name as
// its front matter gives it (the name collisions compare it). Refuses, with the reason
// a skip reports: bytes that are not UTF-8 (the decoder's text), a key of no artifact
// ("unmappable artifact"), a front matter that does not read (the reader's text), the
// converter's refusal ("agent name `Explorer` is a Codex built-in and cannot be
// deployed", ...), and the native layout ("not an agent translation").
AgentTranslation translate_agent_copy(Provider provider, std::string_view context, std::string_view relative,
                                      std::string_view source);

}  // namespace veltrix_lib::sync::provider_sync
