/*
 * Reads and writes the four artifact kinds through two shared templates; the public functions only
 * choose the record type. Reading splits off the front matter, decodes it with the repair retry
 * and then attaches the body; writing joins the record's YAML and its body with fences. The draft
 * check shares the split and the retry but decodes into a schema of one key, so it does not need
 * to know which kind of artifact it holds.
 */
#include "core/parser/markdown.hpp"

#include <optional>

#include "core/model/yaml_record.hpp"
#include "core/parser/frontmatter.hpp"
#include "core/parser/repair.hpp"
#include "core/yaml/schema.hpp"
#include "platform/unicode.hpp"

namespace veltrix {
namespace {

using parser::FrontmatterError;

// At most one break goes: "\n\nText" becomes "\nText", so further blank lines stay part of the
// body.
std::string_view drop_one_line_break(std::string_view body) {
  if (body.starts_with('\n')) return body.substr(1);
  if (body.starts_with("\r\n")) return body.substr(2);
  return body;
}

template <class R>
std::expected<R, FrontmatterError> read_markdown(std::string_view text,
                                                 std::expected<R, std::string> (*decode)(std::string_view)) {
  auto split = parser::frontmatter::split_file_frontmatter(text);
  if (!split) return std::unexpected(FrontmatterError::missing_fence());
  // R is deduced from the decoder passed in, and the same decoder serves both the text as written
  // and its repaired form.
  auto record = parser::repair::read_repairing(split->yaml, decode);
  if (!record) return std::unexpected(FrontmatterError::yaml(std::move(record.error())));
  // The body comes from the split of the original text, so a repair can change the front matter
  // but not the body.
  record->body = std::string(drop_one_line_break(split->body));
  return std::move(*record);
}

template <class R>
std::expected<std::string, FrontmatterError> format_markdown(const R& record) {
  auto yaml = record.to_yaml_string();
  if (!yaml) return std::unexpected(FrontmatterError::yaml(std::move(yaml.error())));
  std::string text;
  // The 9 is the 4 bytes of "---\n" plus the 5 of "---\n\n".
  text.reserve(yaml->size() + record.body.size() + 9);
  text += "---\n";
  text += *yaml;
  // Nothing is put between the YAML and this fence, so the YAML has to end with its own line break
  // for the fence to start a line.
  text += "---\n\n";
  text += record.body;
  return text;
}

struct DraftProbe {
  bool draft = false;
};

std::expected<DraftProbe, std::string> decode_draft_probe(std::string_view yaml) {
  // Built on the first call and reused by later ones. The second callback, the writing side, does
  // nothing because a probe is only ever read.
  static const model::RecordSchema<DraftProbe> schema{
      "struct DraftProbe",
      {{"draft", false, false,
        [](DraftProbe& probe, const yaml::Node& node) -> std::expected<void, std::string> {
          // A value that is not a boolean counts as false and is not reported as an error.
          probe.draft = yaml::bool_of(node).value_or(false);
          return {};
        },
        [](const DraftProbe&, yaml::Mapping&) {}}},
      nullptr};
  return model::read_record(schema, yaml);
}

}  // namespace

std::expected<model::Content, FrontmatterError> read_content(std::string_view text) {
  return read_markdown(text, &model::Content::from_yaml_str);
}
std::expected<model::Skill, FrontmatterError> read_skill(std::string_view text) {
  return read_markdown(text, &model::Skill::from_yaml_str);
}
std::expected<model::Command, FrontmatterError> read_command(std::string_view text) {
  return read_markdown(text, &model::Command::from_yaml_str);
}
std::expected<model::Agent, FrontmatterError> read_agent(std::string_view text) {
  return read_markdown(text, &model::Agent::from_yaml_str);
}

bool read_draft_flag(std::string_view text) {
  auto split = parser::frontmatter::split_file_frontmatter(text);
  if (!split) return false;
  // Only a key spelled out as `draft`, or one written with escapes, can set the flag:
  // front matter with neither is not composed at all.
  if (split->yaml.find("draft") == std::string_view::npos && split->yaml.find('\\') == std::string_view::npos) {
    return false;
  }
  auto probe = parser::repair::read_repairing(split->yaml, &decode_draft_probe);
  // A failed read and a missing key both end as false, the latter through the field's default.
  return probe && probe->draft;
}

bool read_draft_flag_of_bytes(std::string_view bytes) {
  // Only bytes that are not valid text are decoded, to a copy.
  return platform::is_valid_utf8(bytes) ? read_draft_flag(bytes) : read_draft_flag(platform::decode_lossy(bytes));
}

std::expected<std::string, FrontmatterError> format_content_frontmatter(const model::Content& content) {
  return format_markdown(content);
}
std::expected<std::string, FrontmatterError> format_skill_frontmatter(const model::Skill& skill) {
  return format_markdown(skill);
}
std::expected<std::string, FrontmatterError> format_command_frontmatter(const model::Command& command) {
  return format_markdown(command);
}
std::expected<std::string, FrontmatterError> format_agent_frontmatter(const model::Agent& agent) {
  return format_markdown(agent);
}

}  // namespace veltrix
