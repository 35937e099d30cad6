/*
 * Answers questions about names and files of the data folder from text rules and small reads, and
 * changes nothing on disk. Draft questions join the two: is_draft_context_file picks a rule by the
 * leading folder, then reads a front matter or, through memory_subpath_of and read_memory_meta,
 * the memory metadata. Failed reads collapse into an absent or empty answer; artifact_disk_path
 * and validate_rel give a reason instead.
 */
#include "app/data/paths.hpp"

#include <array>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/data/target_layout.hpp"
#include "core/parser/markdown.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;

// Only the first two characters count, so "C:" and "c:notes" both match while "1:" and ":x" do
// not. On Windows such a segment can make a joined path leave its base.
bool is_drive_prefix(std::string_view segment) {
  if (segment.size() < 2 || segment[1] != ':') return false;
  const char c = segment[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::expected<std::filesystem::path, std::string> artifact_disk_path(const std::filesystem::path& data_root,
                                                                     const ArtifactId& id) {
  auto path = id.checked_disk_path(data_root);
  if (!path) return std::unexpected(path.error());
  // The checked path of a skill names a file inside its folder, so the parent is the skill itself.
  if (id.kind() == veltrix::model::ArtifactKind::Skill && path->has_parent_path()) return path->parent_path();
  return path;
}

std::expected<std::string, std::string> validate_rel(std::string_view rel) {
  if (rel.empty()) return std::unexpected(std::string("the path is empty"));
  const std::string quoted = "\"" + std::string(rel) + "\"";
  // The split below knows only "/", so "..\x" would count as one ordinary segment if it got past
  // this line.
  if (rel.find('\\') != std::string_view::npos) return std::unexpected(quoted + " must use `/` separators, not `\\`");
  std::size_t start = 0;
  for (;;) {
    // At the last segment find gives npos and min turns it into the length. For "a/" the second
    // round starts at 2, the length, and yields an empty segment, which is refused; "/a" fails
    // likewise in the first round.
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view segment = rel.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." || is_drive_prefix(segment)) {
      return std::unexpected(quoted + " is not a valid relative path");
    }
    if (end == rel.size()) break;
    start = end + 1;
  }
  return std::string(rel);
}

std::optional<std::string> context_slug_of_sidecar_path(std::string_view path, std::string_view file_name) {
  constexpr std::string_view kPrefix = "contexts/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = path.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  // The whole remainder must equal the name, so a deeper "contexts/acme/sub/x.yaml" gives none for
  // "x.yaml".
  if (rest.substr(slash + 1) != file_name) return std::nullopt;
  return std::string(rest.substr(0, slash));
}

DraftAnswer is_draft_context_file(const std::filesystem::path& data_root, std::string_view context_slug,
                                  std::string_view context_relative) {
  // The shortest prefix tested below has seven characters, so a shorter path can match none.
  if (context_relative.size() <= 6) return DraftAnswer::absent;
  const std::string base = "contexts/" + std::string(context_slug) + "/";
  auto draft_of = [&](const std::string& relative) -> std::optional<bool> {
    auto bytes = data_files::read(data_root, relative);
    if (!bytes) return std::nullopt;
    return veltrix::read_draft_flag_of_bytes(*bytes);
  };

  if (context_relative.starts_with("skills/")) {
    const std::string_view rest = context_relative.substr(7);
    const std::string_view folder = rest.substr(0, rest.find('/'));
    if (folder.empty()) return DraftAnswer::absent;
    auto draft = draft_of(base + "skills/" + std::string(folder) + "/SKILL.md");
    if (!draft) return DraftAnswer::absent;
    // A draft skill answers before the asked file is looked for, so even a missing asset of it is
    // a draft; only a skill that is no draft needs the file to exist.
    if (*draft) return DraftAnswer::draft;
    return data_files::is_regular_file(data_root, base + std::string(context_relative)) ? DraftAnswer::present
                                                                             : DraftAnswer::absent;
  }
  if (context_relative.starts_with("agents/") || context_relative.starts_with("commands/")) {
    auto draft = draft_of(base + std::string(context_relative));
    if (!draft) return DraftAnswer::absent;
    return *draft ? DraftAnswer::draft : DraftAnswer::present;
  }
  if (context_relative.starts_with("memories/")) {
    if (!data_files::is_regular_file(data_root, base + std::string(context_relative))) return DraftAnswer::absent;
    const std::string subpath = memory_subpath_of(context_relative).value_or("");
    const veltrix::memory_meta::MemoryMeta meta = read_memory_meta(data_root);
    // The entry is found by context and sub-path. Without one an existing memory counts as
    // present, which is also the outcome when the metadata cannot be read.
    const auto* entry = veltrix::memory_meta::find_entry(meta, context_slug, subpath);
    return entry && entry->draft ? DraftAnswer::draft : DraftAnswer::present;
  }
  return DraftAnswer::absent;
}

std::optional<std::string> memory_subpath_of(std::string_view context_relative) {
  constexpr std::string_view kPrefix = "memories/";
  constexpr std::string_view kFile = "AGENTS.md";
  // The two fixed parts take 9 characters each, so a match has at least 18 and the subtraction
  // below cannot wrap. "memories/docs/AGENTS.md" has 23, leaving the 5 of "docs/";
  // "memories/AGENTS.md" leaves an empty sub-path, which is an answer and not none.
  if (!context_relative.starts_with(kPrefix) || context_relative.size() <= 17 || !context_relative.ends_with(kFile)) {
    return std::nullopt;
  }
  std::string_view subpath = context_relative.substr(kPrefix.size(), context_relative.size() - kPrefix.size() - kFile.size());
  while (subpath.ends_with('/')) subpath.remove_suffix(1);
  return std::string(subpath);
}

std::optional<std::filesystem::path> target_path_of_context_file(veltrix::sync::Provider provider,
                                                                 std::string_view context_slug,
                                                                 std::string_view context_relative) {
  auto mapping = sync::map_for_push(provider, "contexts/" + std::string(context_slug) + "/" +
                                                  std::string(context_relative));
  if (!mapping) return std::nullopt;
  return std::move(mapping->target_relative);
}

std::optional<std::filesystem::path> claude_target_path_of_context_file(std::string_view context_slug,
                                                                        std::string_view context_relative) {
  return target_path_of_context_file(veltrix::sync::Provider::claude, context_slug, context_relative);
}

veltrix::memory_meta::MemoryMeta read_memory_meta(const std::filesystem::path& data_root) {
  auto bytes = data_files::read(data_root, veltrix::memory_meta::kFileName);
  // Callers cannot tell a broken file from a missing one, so the result must not be written back
  // as if it were the file's content.
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return {};
  auto meta = veltrix::memory_meta::parse_memory_meta(*bytes);
  if (!meta) return {};
  return std::move(*meta);
}

namespace protected_contexts {

bool is_deletable(const ArtifactId& id) {
  const auto* context = std::get_if<ArtifactId::Context>(&id.value);
  if (!context) return true;
  constexpr std::array<std::string_view, 3> kProtected{"global", "brennick", "kodashops"};
  for (std::string_view slug : kProtected) {
    if (context->slug == slug) return false;
  }
  return true;
}

}  // namespace protected_contexts

}  // namespace veltrix_lib::commands
