/*
 * Picks paths out of git's output by scanning it line by line for fixed English phrases.
 * parse_merge_conflicts passes each CONFLICT line to conflict_path and gathers the answers in a
 * set, which sorts them and drops repeats. parse_overwritten_by_merge instead keeps a flag that
 * tells whether the current line belongs to a list git has opened.
 */
#include "app/git/merge_reports.hpp"

#include <set>

#include "core/text_lines.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

std::optional<std::string_view> conflict_path(std::string_view line) {
  constexpr std::string_view content = "Merge conflict in ";
  // Tried first, because a line such as "CONFLICT (content): Merge conflict in a b.md" also holds
  // "):", and the second form would answer "Merge".
  if (auto at = line.find(content); at != std::string_view::npos) {
    return platform::trim_white_space(line.substr(at + content.size()));
  }
  auto at = line.find("):");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = platform::trim_white_space_start(line.substr(at + 2));
  std::size_t word_end = 0;
  for (std::size_t pos = 0; pos < rest.size();) {
    auto scalar = platform::next_scalar(rest, pos);
    if (scalar && platform::is_white_space(*scalar)) break;
    // `pos` is already past the scalar just read, so this marks the end of the last one that was
    // not white space. For "a.md deleted in" the loop stops at the blank with 4.
    word_end = pos;
  }
  if (word_end == 0) return std::nullopt;
  return rest.substr(0, word_end);
}

}  // namespace

std::vector<std::string> parse_merge_conflicts(std::string_view text) {
  std::set<std::string> paths;
  for (std::string_view line : veltrix::text_lines(text)) {
    if (line.size() < 8 || !line.starts_with("CONFLICT")) continue;
    auto path = conflict_path(line);
    if (path && !path->empty()) paths.emplace(*path);
  }
  return {paths.begin(), paths.end()};
}

std::optional<std::vector<std::string>> parse_overwritten_by_merge(std::string_view text) {
  std::vector<std::string> paths;
  bool open = false;
  for (std::string_view line : veltrix::text_lines(text)) {
    if (line.find("would be overwritten by merge:") != std::string_view::npos) {
      open = true;
      continue;
    }
    if (!open) continue;
    std::string_view rest = platform::trim_white_space_start(line);
    // Equal sizes mean nothing was trimmed, so the line is not indented and the list is over. A
    // tab before "a.md" takes 5 bytes down to 4, and the line counts as a path.
    if (line.empty() || rest.size() == line.size()) {
      open = false;
      continue;
    }
    std::string_view path = platform::trim_white_space_end(rest);
    if (!path.empty()) paths.emplace_back(path);
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace veltrix_lib::git
