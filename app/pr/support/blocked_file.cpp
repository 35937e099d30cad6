/*
 * Turns one data-relative path into a row of facts about its working-tree content and its two
 * change memberships. The path is offered to the side files' checks first, and only a path that
 * matches none of them is looked up in the snapshot and validated as an artifact. No failure
 * leaves this code, because a file that can't be read or isn't mapped ends as a row without a
 * reason.
 */
#include "app/pr/support/blocked_file.hpp"

#include <optional>

#include "app/data/artifact_validation.hpp"
#include "app/data/data_files.hpp"
#include "app/pr/support.hpp"
#include "app/pr/support/published_paths.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::support {

namespace {

constexpr std::string_view kParseError = "ParseError";

// The side file's check, or none when `relative` names no side file.
std::optional<SidecarPushCheck> side_file_check(const std::filesystem::path& root, std::string_view relative) {
  if (relative == "workflow-type-denylist.yaml") return denylist_push_check(root);
  if (relative == "memory-meta.yaml") return memory_meta_push_check(root);
  if (relative == "categories.yaml") return categories_push_check(root);
  if (is_context_file(relative, "workflow-type.json")) return workflow_type_push_check(root, relative);
  if (is_context_file(relative, "origins.yaml")) return origins_push_check(root, relative);
  return std::nullopt;
}

// An empty result covers an unmapped path, a failed read and text without a hard finding alike, so
// the caller can't tell them apart.
std::optional<std::string> artifact_finding(const std::filesystem::path& root, const ValidationSnapshot& snapshot,
                                            std::string_view relative) {
  const auto found = snapshot.artifacts_by_path.find(std::string(relative));
  if (found == snapshot.artifacts_by_path.end()) return std::nullopt;
  auto text = commands::data_files::read(root, relative);
  if (!text) return std::nullopt;
  // Must come before validation, so that the finding check only ever receives decodable text.
  if (!veltrix::platform::is_valid_utf8(*text)) return std::string(kParseError);
  return commands::first_hard_finding_code(found->second, *text, snapshot);
}

}  // namespace

ipc::dto::pr::PrPullBlockedFileDto blocked_file_record(const std::filesystem::path& data_root,
                                                       const ValidationSnapshot& snapshot, std::string_view relative,
                                                       const std::set<std::string>& main_changed,
                                                       const std::set<std::string>& you_changed) {
  ipc::dto::pr::PrPullBlockedFileDto row;
  row.relative_path = std::string(relative);
  if (auto side = side_file_check(data_root, relative)) {
    // Here the flag is the check's own verdict; in the artifact branch it follows from having a
    // reason.
    row.hard_invalid = side->blocked;
    row.invalid_reason = side->reason;
  } else {
    row.invalid_reason = artifact_finding(data_root, snapshot, relative);
    row.hard_invalid = row.invalid_reason.has_value();
  }
  // Membership is an exact string match, so both sets must spell paths as `relative` does.
  row.main_changed = main_changed.contains(row.relative_path);
  row.you_changed = you_changed.contains(row.relative_path);
  return row;
}

}  // namespace veltrix_lib::pr::support
