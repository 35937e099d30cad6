#include "core/model/flow.hpp"

#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

const RecordSchema<Flow>& schema() {
  static const RecordSchema<Flow> schema{
      "struct Flow",
      {text_field("slug", &Flow::slug), text_field("title", &Flow::title),
       text_field("description", &Flow::description), optional_text_field("context_ref", &Flow::context_ref),
       optional_text_field("context", &Flow::context), item_list_field("inputs", &Flow::inputs),
       item_list_field("body", &Flow::body), tags_field(&Flow::tags)},
      &Flow::extra};
  return schema;
}

}  // namespace

std::expected<Flow, std::string> Flow::from_yaml_str(std::string_view text) { return read_record(schema(), text); }

std::expected<std::string, std::string> Flow::to_yaml_string() const { return write_record(schema(), *this); }

yaml::Mapping Flow::serialize() const { return record_mapping(schema(), *this); }

}  // namespace veltrix::model
