#pragma once
// Keys of the sync state written before memories were named AGENTS.md, brought to
// their current form. Pure.
#include <optional>
#include <string>
#include <string_view>

#include "core/sync/sync_state.hpp"

namespace veltrix::sync::key_migration {

// The current key of a pre-2.0 memory key: memories/CLAUDE.md becomes
// memories/AGENTS.md and memories/<sub>/CLAUDE.md memories/<sub>/AGENTS.md. None for
// any other key (memories/xCLAUDE.md, memories/a/claude.md, skills/x/CLAUDE.md).
std::optional<std::string> legacy_memory_key(std::string_view key);

// Renames the legacy keys of `map` in place, in key order; an entry already under the
// current key wins over the legacy one. True when the map held a legacy key.
bool migrate_memory_keys(SnapshotMap& map);

// `migrate_memory_keys` on every `files` and provider map of the state; true when any
// map held a legacy key.
bool migrate_state_memory_keys(SyncState& state);

// Moves the named-context memory keys of every target's `files` into its "claude_link"
// map, the moved snapshot replacing one there; "global" keeps its own. True when
// anything moved. For states of version 4 and lower.
bool move_memory_snapshots_to_claude_link(SyncState& state);

}  // namespace veltrix::sync::key_migration
