/*
 * Reads, checks and writes the denylist document. Reading goes through one shared schema,
 * validation reports on the list as it stands, and writing works on a sorted copy, so the caller's
 * order is untouched.
 */
#include "core/workflow_denylist.hpp"

#include <algorithm>

#include "core/field_rules.hpp"
#include "core/side_file.hpp"

namespace veltrix::workflow_denylist {
namespace {

// Built on the first call and reused by every later `parse`.
const side_file::Schema<WorkflowDenylist>& schema() {
  static const side_file::Schema<WorkflowDenylist> schema{
      "struct WorkflowDenylist", {side_file::string_list_field("blocked", &WorkflowDenylist::blocked)},
      &WorkflowDenylist::extra};
  return schema;
}

}  // namespace

yaml::Mapping WorkflowDenylist::serialize() const {
  yaml::Mapping body;
  // An empty list writes no key, which `parse` reads back as an empty list.
  if (!blocked.empty()) body.append("blocked", yaml::Value(yaml::Sequence(blocked.begin(), blocked.end())));
  model::serialize_extra_fields(extra, body);
  return body;
}

std::expected<WorkflowDenylist, parser::FrontmatterError> parse(std::string_view text) {
  return side_file::read_document(schema(), text);
}

std::vector<std::string> validate_blocked(const WorkflowDenylist& denylist) {
  std::vector<std::string> messages;
  const auto& blocked = denylist.blocked;
  for (auto slug = blocked.begin(); slug != blocked.end(); ++slug) {
    if (auto fault = field_rules::blocked_slug_fault(*slug)) messages.push_back(std::move(*fault));
    // The search covers just the slugs before this one, so a first occurrence passes and each
    // repeat is reported: a, b, a, a gives two messages.
    if (std::find(blocked.begin(), slug, *slug) != slug)
      messages.push_back("blocked: slug \"" + *slug + "\" is listed more than once");
  }
  return messages;
}

std::expected<std::string, parser::FrontmatterError> to_yaml(const WorkflowDenylist& denylist) {
  WorkflowDenylist canonical = denylist;
  std::ranges::stable_sort(canonical.blocked);
  // `unique` drops adjacent repeats alone, hence the sort first: b, a, b becomes a, b.
  auto repeats = std::ranges::unique(canonical.blocked);
  canonical.blocked.erase(repeats.begin(), repeats.end());
  return side_file::write_document(kHeader, canonical.serialize());
}

}  // namespace veltrix::workflow_denylist
