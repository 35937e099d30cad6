/*
 * Translates between a memory's AGENTS.md path and its legacy CLAUDE.md path, and asks git what
 * origin/main holds under the two names. The translation works on text and classification alone;
 * `legacy_memory_pairing` builds on it and runs git only once the path has proved to be a legacy
 * memory file. Throughout, none means that the question does not apply, while git's own failure
 * travels separately as the error of the GitResult.
 */
#include "app/pr/memory_legacy.hpp"

#include <algorithm>
#include <string_view>

#include "app/git/cat_file.hpp"
#include "app/git/files.hpp"
#include "app/pr/clone_scope.hpp"
#include "core/content_hash.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::memory_legacy {
namespace {

using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;

constexpr std::string_view kCurrent = "AGENTS.md";
constexpr std::string_view kLegacy = "CLAUDE.md";

// Narrows a classification to memories; every other kind becomes none, like a path that did not
// classify.
std::optional<ArtifactId> memory_of(std::optional<ArtifactId> id) {
  if (!id || id->kind() != ArtifactKind::Memory) return std::nullopt;
  return id;
}

bool listed(const std::vector<std::string>& paths, std::string_view path) {
  return std::ranges::find(paths, path) != paths.end();
}

}  // namespace

std::optional<std::string> legacy_memory_path(const ArtifactId& id) {
  if (id.kind() != ArtifactKind::Memory) return std::nullopt;
  std::string path = clone_scope::repository_path(id);
  // The name is swapped only at the very end of the path: "b/AGENTS.md" becomes "b/" and then
  // "b/CLAUDE.md".
  if (!path.ends_with(kCurrent)) return std::nullopt;
  path.resize(path.size() - kCurrent.size());
  path += kLegacy;
  return path;
}

std::optional<ArtifactId> memory_id_from_legacy_path(std::string_view path) {
  if (path.empty()) return std::nullopt;
  const std::string converted = git::git_path(path);
  // 18 is the 9 characters of "contexts/" plus the 9 of "CLAUDE.md", so the prefix and the file
  // name cannot overlap.
  if (!converted.ends_with(kLegacy) || converted.size() < 18 || !converted.starts_with("contexts/")) {
    return std::nullopt;
  }
  const std::string folder = converted.substr(0, converted.size() - kLegacy.size());
  // `folder` keeps its final slash, so a file directly inside the memories folder passes too:
  // "contexts/x/memories/CLAUDE.md" leaves "contexts/x/memories/".
  if (folder.find("/memories/") == std::string::npos) return std::nullopt;
  // Classified under the current name, so the workspace's own rules decide what is a memory.
  return memory_of(veltrix::workspace::classify_path(folder + std::string(kCurrent)));
}

git::GitResult<std::optional<MainTexts>> read_legacy_memory_at_origin_main(const git::GitRunner& git,
                                                           const std::filesystem::path& data_root,
                                                           const ArtifactId& id) {
  auto legacy = legacy_memory_path(id);
  if (!legacy) return std::nullopt;
  const std::string current = clone_scope::repository_path(id);
  auto answer = git::git_cat_file_batch(git, data_root, "origin/main", {current, *legacy});
  if (!answer) return std::unexpected(std::move(answer.error()));
  MainTexts texts;
  for (const std::string& path : {current, *legacy}) {
    auto found = answer->find(path);
    // A path missing from the answer and one answered without text both become none, so the map
    // holds both keys whenever it is returned.
    texts[path] = found == answer->end() ? std::nullopt : found->second;
  }
  return texts;
}

std::optional<std::string> ensure_not_legacy_only(const MemoryIds& legacy_only, std::string_view path) {
  auto memory = memory_of(veltrix::workspace::classify_path(path));
  // The path is first taken as it stands and only then as a legacy name, so both spellings lead to
  // the same identity.
  if (!memory) memory = memory_id_from_legacy_path(path);
  if (memory && legacy_only.contains(*memory)) return std::string(kLegacyOnlyRefusal);
  return std::nullopt;
}

git::GitResult<std::optional<std::pair<std::string, std::string>>> legacy_memory_pairing(const git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         const std::vector<std::string>& first,
                                                                         const std::vector<std::string>& second,
                                                                         std::string_view path) {
  auto memory = memory_id_from_legacy_path(path);
  if (!memory) return std::nullopt;
  std::string current = clone_scope::repository_path(*memory);
  // When the change set already carries the memory's own file there is nothing to pair, and git is
  // not asked.
  if (listed(first, current) || listed(second, current)) return std::nullopt;
  auto texts = read_legacy_memory_at_origin_main(git, data_root, *memory);
  if (!texts) return std::unexpected(std::move(texts.error()));
  if (!*texts) return std::nullopt;
  auto found = (*texts)->find(current);
  // Main has no AGENTS.md for this memory, so there is no content to hash.
  if (found == (*texts)->end() || !found->second) return std::nullopt;
  return std::pair{std::move(current), veltrix::file_hash_for_sync(*found->second)};
}

}  // namespace veltrix_lib::pr::memory_legacy
