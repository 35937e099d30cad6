/*
 * Maps a prompt's front matter to and from YAML through one schema that serves both directions, so
 * a key added there is both read and written.
 */
#include "core/model/prompt.hpp"

#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

// Built on the first call and then shared; `body` is not listed, so reading leaves it empty.
const RecordSchema<Prompt>& schema() {
  static const RecordSchema<Prompt> schema{
      "struct Prompt",
      {text_field("slug", &Prompt::slug), text_field("title", &Prompt::title),
       text_field("description", &Prompt::description), optional_text_field("context", &Prompt::context),
       tags_field(&Prompt::tags)},
      &Prompt::extra};
  return schema;
}

}  // namespace

std::expected<Prompt, std::string> Prompt::from_yaml_str(std::string_view text) {
  return read_record(schema(), text);
}

std::expected<std::string, std::string> Prompt::to_yaml_string() const { return write_record(schema(), *this); }

}  // namespace veltrix::model
