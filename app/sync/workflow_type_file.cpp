#include "app/sync/workflow_type_file.hpp"

#include "core/record/list_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::workflow_types {

std::expected<WorkflowTypeFile, std::string> decode_workflow_type_file(std::string_view text) {
  return veltrix::record::decode_text<WorkflowTypeFile>(text);
}

bool is_valid_workflow_type_file(const WorkflowTypeFile& file) {
  return file.schema_version <= 1 && !veltrix::platform::is_blank(file.id);
}

std::optional<WorkflowTypeFile> parse_workflow_type_file(std::string_view text) {
  auto decoded = decode_workflow_type_file(text);
  if (!decoded || !is_valid_workflow_type_file(*decoded)) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace veltrix_lib::sync::workflow_types
