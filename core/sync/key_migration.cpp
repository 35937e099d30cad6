/*
 * Rewrites a sync state in place in two separate passes: one renames legacy memory keys, the other
 * moves named-context memories out of `files`. The move recognises only AGENTS.md names, so a
 * state with legacy keys needs the renaming first.
 */
#include "core/sync/key_migration.hpp"

#include <vector>

#include "core/sync/provider.hpp"

namespace veltrix::sync::key_migration {

std::optional<std::string> legacy_memory_key(std::string_view key) {
  constexpr std::string_view kFolder = "memories/";
  constexpr std::string_view kLegacy = "CLAUDE.md";
  // memories/CLAUDE.md is the shortest: 18 bytes, its "/" shared by both ends.
  if (!key.starts_with(kFolder) || key.size() < kFolder.size() + kLegacy.size() || !key.ends_with(kLegacy)) {
    return std::nullopt;
  }
  // For memories/CLAUDE.md this is index 8, the folder's own slash; for memories/xCLAUDE.md it is
  // index 9, the "x", so that key is refused.
  if (key[key.size() - kLegacy.size() - 1] != '/') return std::nullopt;
  // Empty for memories/CLAUDE.md, "a/" for memories/a/CLAUDE.md; the kept slash lets the new name
  // be appended directly.
  const std::string_view middle = key.substr(kFolder.size(), key.size() - kFolder.size() - kLegacy.size());
  std::string current(kFolder);
  current.append(middle).append("AGENTS.md");
  return current;
}

bool migrate_memory_keys(SnapshotMap& map) {
  // The keys are gathered first because extracting one during the walk would invalidate the loop's
  // iterator.
  std::vector<std::string> legacy;
  for (const auto& [key, snapshot] : map) {
    if (legacy_memory_key(key)) legacy.push_back(key);
  }
  for (const std::string& key : legacy) {
    // Extracted before the check below, so a legacy entry that loses is dropped along with its
    // node.
    auto node = map.extract(key);
    std::string current = *legacy_memory_key(key);
    if (map.contains(current)) continue;  // the current key's entry wins
    node.key() = std::move(current);
    map.insert(std::move(node));
  }
  return !legacy.empty();
}

bool migrate_state_memory_keys(SyncState& state) {
  bool changed = false;
  for (auto& [slug, context] : state.contexts) {
    for (auto& [id, target] : context.targets) {
      // The call stands left of `||`; the other way round, a true `changed` would skip the
      // remaining maps.
      changed = migrate_memory_keys(target.files) || changed;
      for (auto& [provider, map] : target.provider_files) changed = migrate_memory_keys(map) || changed;
    }
  }
  return changed;
}

bool move_memory_snapshots_to_claude_link(SyncState& state) {
  bool moved = false;
  for (auto& [slug, context] : state.contexts) {
    if (slug == "global") continue;
    for (auto& [id, target] : context.targets) {
      std::vector<std::string> keys;
      for (const auto& [key, snapshot] : target.files) {
        if (is_context_memory_path(slug, key)) keys.push_back(key);
      }
      if (keys.empty()) continue;
      // Creates the map when absent, and is reached only with a key to move, so no empty map
      // appears.
      SnapshotMap& link = target.provider_files[std::string(kClaudeLinkKey)];
      for (const std::string& key : keys) {
        auto node = target.files.extract(key);
        link.insert_or_assign(key, std::move(node.mapped()));
      }
      moved = true;
    }
  }
  return moved;
}

}  // namespace veltrix::sync::key_migration
