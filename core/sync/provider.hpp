#pragma once
// The provider layouts a copy of a deployable can take in a target, their ids as the
// sync state, the receipts and the events write them, and the one test for a named
// context's memory, whose native copy is a pointer file. Pure.
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrix::sync {

// The layout of a copy: the native Claude Code layout, Codex's or Antigravity's.
enum class Provider : std::uint8_t { claude = 0, codex = 1, antigravity = 2 };

// "claude", "codex" or "antigravity".
std::string_view provider_id(Provider provider);

// The provider of an id, byte for byte; none for any other text.
std::optional<Provider> provider_from_id(std::string_view id);

// Whether `relative` is a named context's memory: `context` is not "global" and
// `relative` begins with "memories/" and ends with "/AGENTS.md", byte for byte
// (memories/AGENTS.md itself qualifies, memories/XAGENTS.md does not).
bool is_context_memory_path(std::string_view context, std::string_view relative);

}  // namespace veltrix::sync
