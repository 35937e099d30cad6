/*
 * Reads the denylist through the shared side-file reader, which is given the parser and a step
 * that puts the slugs in canonical form. `blocked_workflow_types` builds on `read_denylist` and
 * keeps only the slugs.
 */
#include "app/data/workflow_denylist_read.hpp"

#include <algorithm>
#include <utility>

#include "app/data/side_file_read.hpp"
#include "core/workflow_denylist.hpp"

namespace veltrix_lib::commands::workflow_denylist {
namespace {

namespace core = veltrix::workflow_denylist;

std::vector<std::string> canonical(std::vector<std::string> slugs) {
  std::ranges::sort(slugs);
  // `unique` drops only neighbouring repeats, so the sort must come first: b, a, b becomes a, b, b
  // and then a, b.
  auto repeats = std::ranges::unique(slugs);
  slugs.erase(repeats.begin(), repeats.end());
  return slugs;
}

}  // namespace

std::expected<WorkflowDenylistDto, std::string> read_denylist(const std::filesystem::path& data_root) {
  auto read = side_files::read_side_file<std::string>(
      data_root, core::kFileName, core::parse,
      [](core::WorkflowDenylist document) { return canonical(std::move(document.blocked)); });
  if (!read) return std::unexpected(std::move(read.error()));
  return WorkflowDenylistDto{std::move(read->entries), read->exists, std::move(read->parse_error),
                             std::move(read->hash)};
}

std::set<std::string> blocked_workflow_types(const std::filesystem::path& data_root) {
  auto read = read_denylist(data_root);
  // A failed read looks the same as an empty list here; a caller that must tell them apart uses
  // `read_denylist`.
  if (!read) return {};
  return std::set<std::string>(read->blocked.begin(), read->blocked.end());
}

}  // namespace veltrix_lib::commands::workflow_denylist
