#pragma once
// Keys of the sync state written before memories were named AGENTS.md, brought to
// their current form. Pure.
#include <optional>
#include <string>
#include <string_view>

namespace veltrix::sync::key_migration {

// The current key of a pre-2.0 memory key: memories/CLAUDE.md becomes
// memories/AGENTS.md and memories/<sub>/CLAUDE.md memories/<sub>/AGENTS.md. None for
// any other key (memories/xCLAUDE.md, memories/a/claude.md, skills/x/CLAUDE.md).
std::optional<std::string> legacy_memory_key(std::string_view key);

}  // namespace veltrix::sync::key_migration
