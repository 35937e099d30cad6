#include "core/sync/key_migration.hpp"

namespace veltrix::sync::key_migration {

std::optional<std::string> legacy_memory_key(std::string_view key) {
  constexpr std::string_view kFolder = "memories/";
  constexpr std::string_view kLegacy = "CLAUDE.md";
  // memories/CLAUDE.md is the shortest: 18 bytes, its "/" shared by both ends.
  if (!key.starts_with(kFolder) || key.size() < kFolder.size() + kLegacy.size() || !key.ends_with(kLegacy)) {
    return std::nullopt;
  }
  if (key[key.size() - kLegacy.size() - 1] != '/') return std::nullopt;
  const std::string_view middle = key.substr(kFolder.size(), key.size() - kFolder.size() - kLegacy.size());
  std::string current(kFolder);
  current.append(middle).append("AGENTS.md");
  return current;
}

}  // namespace veltrix::sync::key_migration
