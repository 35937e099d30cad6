#include "core/model/content.hpp"

#include "core/model/yaml_record.hpp"
#include "core/yaml/type_error.hpp"

namespace veltrix::model {
namespace {

RecordField<Content> type_field() {
  return {"type", false, false,
          [](Content& c, const yaml::Node& node) -> std::expected<void, std::string> {
            if (!node.is_scalar()) return std::unexpected(yaml::type_error(node, "`simple` or `xml`"));
            if (node.text == "simple") {
              c.type = ContentType::Simple;
            } else if (node.text == "xml") {
              c.type = ContentType::Xml;
            } else {
              return std::unexpected("unknown variant `" + node.text + "`, expected `simple` or `xml`");
            }
            return {};
          },
          [](const Content& c, yaml::Mapping& out) {
            if (c.type == ContentType::Xml) out.append(yaml::Value("type"), yaml::Value("xml"));
          }};
}

const RecordSchema<Content>& schema() {
  static const RecordSchema<Content> schema{
      "struct Content",
      {text_field("slug", &Content::slug), text_field("title", &Content::title),
       text_field("description", &Content::description), optional_text_field("context", &Content::context),
       type_field(), tags_field(&Content::tags)},
      &Content::extra};
  return schema;
}

}  // namespace

std::expected<Content, std::string> Content::from_yaml_str(std::string_view text) {
  return read_record(schema(), text);
}

std::expected<std::string, std::string> Content::to_yaml_string() const { return write_record(schema(), *this); }

}  // namespace veltrix::model
