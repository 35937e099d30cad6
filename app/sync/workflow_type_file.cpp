/*
 * Decodes a workflow-type file and judges it in separate steps. Parsing joins the decoding with
 * the validity rule but not with the field rules, so a caller that wants to use the fields asks
 * for their fault as well.
 */
#include "app/sync/workflow_type_file.hpp"

#include "core/field_rules.hpp"
#include "core/record/list_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::workflow_types {

std::optional<std::string> workflow_type_fault(const WorkflowTypeFile& file) {
  namespace rules = veltrix::field_rules;
  using veltrix::platform::trim_white_space;
  if (auto fault = rules::workflow_type_label_fault("The workflow type id", trim_white_space(file.id))) return fault;
  if (auto fault = rules::workflow_type_label_fault("The workflow type name", trim_white_space(file.name))) {
    return fault;
  }
  for (std::size_t i = 0; i < file.suggested_repos.size(); ++i) {
    const SuggestedRepo& row = file.suggested_repos[i];
    // Rows are counted from 1 in the refusal texts: a bad name in `suggested_repos[0]` is reported
    // for "Repo #1 name".
    const std::string repo = "Repo #" + std::to_string(i + 1);
    if (auto fault = rules::repository_name_fault(repo + " name", trim_white_space(row.name))) return *fault + ".";
    if (auto fault = rules::origin_address_fault(repo + " has an origin URL that", trim_white_space(row.origin_url))) {
      return *fault + ".";
    }
    if (!row.default_base) continue;
    const std::string_view base = trim_white_space(*row.default_base);
    // A default base of nothing but white space counts as not set and passes without reaching the
    // rule.
    if (!base.empty()) {
      if (auto fault = rules::default_base_fault(repo + " has a default base that", base)) return *fault + ".";
    }
  }
  return std::nullopt;
}

std::expected<WorkflowTypeFile, std::string> decode_workflow_type_file(std::string_view text) {
  return veltrix::record::decode_text<WorkflowTypeFile>(text);
}

bool is_valid_workflow_type_file(const WorkflowTypeFile& file) {
  // The version is unsigned, so the one comparison admits exactly 0 and 1.
  return file.schema_version <= 1 && !veltrix::platform::is_blank(file.id);
}

std::optional<WorkflowTypeFile> parse_workflow_type_file(std::string_view text) {
  auto decoded = decode_workflow_type_file(text);
  if (!decoded || !is_valid_workflow_type_file(*decoded)) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace veltrix_lib::sync::workflow_types
