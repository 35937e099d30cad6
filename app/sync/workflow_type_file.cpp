#include "app/sync/workflow_type_file.hpp"

#include "core/json/reader.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::workflow_types {

std::expected<WorkflowTypeFile, std::string> decode_workflow_type_file(std::string_view text) {
  veltrix::json::ParseOptions strict;
  strict.duplicate_keys = veltrix::json::DuplicateKeys::refuse;
  strict.byte_order_mark = veltrix::json::ByteOrderMark::refuse;
  auto value = veltrix::json::parse(text, strict);
  if (!value) return std::unexpected(value.error().text());
  return veltrix::record::decode<WorkflowTypeFile>(*value);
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
