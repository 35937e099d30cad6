#pragma once
// The front matter of a content file (`contents/<slug>.md`): a reusable text that
// prompts and flows embed.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"

namespace veltrix::model {

// The form of a content's body: plain text, or XML-tagged sections.
enum class ContentType { Simple, Xml };

struct Content {
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> context;  // the context soft tag
  ContentType type = ContentType::Simple;
  Extra extra;
  std::vector<std::string> tags;
  std::string body;  // no YAML key: set by the file reader, written after the fence

  // Reads a front-matter text (without its fences); `body` stays empty. Fails with
  // the reader's text ("missing field `slug`", "unknown variant `XML`, expected
  // `simple` or `xml`", ...).
  static std::expected<Content, std::string> from_yaml_str(std::string_view text);
  // The front-matter keys: slug, title, description, context when set, `type: xml`
  // when xml, the extra keys, tags when not empty. Fails only on a text that is not
  // UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;

  friend bool operator==(const Content&, const Content&) = default;
};

}  // namespace veltrix::model
