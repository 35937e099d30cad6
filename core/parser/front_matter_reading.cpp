/*
 * Builds the reading in two passes: the YAML is parsed to list the top-level keys with their
 * types, texts and line spans, then the whole text goes to the reader of its kind, whose failure
 * becomes the refusal. The passes are independent, so keys can be listed beside a refusal, and a
 * refusal can stand without keys when the YAML does not parse. Lines from the parser and from
 * reader messages count from the YAML's first line, and one shared offset shifts both to file
 * lines. A memory or a missing fence returns early.
 */
#include "core/parser/front_matter_reading.hpp"

#include <charconv>
#include <variant>

#include "core/model/flow.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/front_matter_patch.hpp"
#include "core/parser/frontmatter.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/parser/repair.hpp"
#include "core/yaml/parser.hpp"
#include "core/yaml/schema.hpp"

namespace veltrix::parser {
namespace {

using model::ArtifactKind;

template <class R, class E>
std::optional<std::string> failure_of(const std::expected<R, E>& read) {
  if (read) return std::nullopt;
  // An error that is a plain string gets its prefix here; the other error types word their own
  // message.
  if constexpr (std::is_same_v<E, std::string>) return "YAML error: " + read.error();
  else return read.error().message();
}

// The reader's verdict on the whole text, in the words the save uses.
std::optional<std::string> refusal_of(ArtifactKind kind, std::string_view text) {
  switch (kind) {
    case ArtifactKind::Content: return failure_of(read_content(text));
    case ArtifactKind::Prompt: return failure_of(parse_prompt(text));
    case ArtifactKind::Flow: return failure_of(model::Flow::from_yaml_str(text));
    case ArtifactKind::Context: return failure_of(parse_context_values(text));
    case ArtifactKind::Skill: return failure_of(read_skill(text));
    case ArtifactKind::Command: return failure_of(read_command(text));
    case ArtifactKind::Agent: return failure_of(read_agent(text));
    case ArtifactKind::Memory: return std::nullopt;
  }
  return std::nullopt;
}

std::string type_of(const yaml::Node& node) {
  if (node.is_sequence()) return "list";
  if (node.is_mapping()) return "map";
  auto value = yaml::resolve_scalar(node);
  if (!value) return "refused";
  return std::visit(
      [](const auto& held) -> std::string {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, yaml::Null>) return "null";
        else if constexpr (std::is_same_v<T, bool>) return "boolean";
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) return "integer";
        else if constexpr (std::is_same_v<T, double>) return "float";
        else return "text";
      },
      value->data());
}

// The last line holding a character of the node: an end just past a line break is at
// the start of the next line.
std::size_t last_line_of(const yaml::Node& node) {
  if (node.end.column == 1 && node.end.line > node.mark.line) return node.end.line - 1;
  return node.end.line;
}

// " at line N" in a reader's message, N counted in the YAML text.
std::optional<std::size_t> line_in(std::string_view message) {
  constexpr std::string_view kAt = " at line ";
  auto at = message.rfind(kAt);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t line = 0;
  auto digits = message.substr(at + kAt.size());
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return line;
}

}  // namespace

FrontMatterReading read_front_matter(ArtifactKind kind, std::string_view text) {
  FrontMatterReading reading;
  if (kind == ArtifactKind::Memory) return reading;
  std::string_view yaml = text;
  std::size_t offset = 0;  // file lines before the YAML's first
  if (kind != ArtifactKind::Flow && kind != ArtifactKind::Context) {
    auto split = frontmatter::split_file_frontmatter(text);
    if (!split) {
      reading.refusal = FrontMatterRefusal{FrontmatterError::missing_fence().message(), std::nullopt, std::nullopt};
      return reading;
    }
    yaml = split->yaml;
    offset = 1;
  }
  reading.found = true;
  // A hand-written value the reader takes only repaired is read repaired, as the save does.
  std::string repaired;
  auto root = kind == ArtifactKind::Flow || kind == ArtifactKind::Context ? yaml::parse_document(yaml)
                                                                          : repair::parse_repairing(yaml, repaired);
  if (root) reading.rewrite = rewrite_reason(root->get(), yaml);
  if (root && *root && (*root)->is_mapping()) {
    auto rewrites = value_rewrite_reasons(**root, yaml);
    for (std::size_t i = 0; i < (*root)->entries.size(); ++i) {
      const auto& [key, value] = (*root)->entries[i];
      // Reasons are paired with entries by index, so both must keep the same order and count. A
      // key that is not a scalar is listed under an empty name.
      FrontMatterKey entry{key->is_scalar() ? key->text : std::string(), type_of(*value), {}, {},
                           key->mark.line + offset, last_line_of(*value) + offset, std::move(rewrites[i])};
      if (value->is_scalar()) entry.text = value->text;
      if (value->is_sequence())
        for (const auto& item : value->items)
          if (item->is_scalar()) entry.items.push_back(item->text);
      // Keeps the span at least one line long, so the key's own line always falls inside it.
      if (entry.last_line < entry.first_line) entry.last_line = entry.first_line;
      reading.keys.push_back(std::move(entry));
    }
  }
  if (auto refusal = refusal_of(kind, text)) {
    FrontMatterRefusal found{std::move(*refusal), std::nullopt, std::nullopt};
    if (auto line = line_in(found.message)) {
      found.line = *line + offset;
      // Both ends of a span count as inside. A line outside every span leaves the key unset, and
      // if spans share the line the later entry wins.
      for (const auto& entry : reading.keys)
        if (entry.first_line <= *found.line && *found.line <= entry.last_line) found.key = entry.key;
    }
    reading.refusal = std::move(found);
  }
  return reading;
}

}  // namespace veltrix::parser
