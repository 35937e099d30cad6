/*
 * Converts a prompt file to its record and back, leaving the body to the block parser and
 * renderer. Parsing stops at the first failing step, in the order fences, front matter, blocks, so
 * an unknown block type is reported only once the YAML decodes.
 */
#include "core/parser/prompt.hpp"

#include "core/parser/blocks.hpp"
#include "core/parser/frontmatter.hpp"

namespace veltrix::parser {

std::expected<model::Prompt, FrontmatterError> parse_prompt(std::string_view text) {
  auto split = frontmatter::split_file_frontmatter(text);
  if (!split) return std::unexpected(FrontmatterError::missing_fence());
  auto prompt = model::Prompt::from_yaml_str(split->yaml);
  if (!prompt) return std::unexpected(FrontmatterError::yaml(std::move(prompt.error())));
  auto blocks = blocks::parse_blocks(split->body);
  // The block parser already answers with a FrontmatterError, so it is passed on unwrapped.
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  prompt->body = std::move(*blocks);
  return std::move(*prompt);
}

std::expected<std::string, FrontmatterError> render_prompt_file(const model::Prompt& prompt) {
  auto yaml = prompt.to_yaml_string();
  if (!yaml) return std::unexpected(FrontmatterError::yaml(std::move(yaml.error())));
  std::string body = blocks::render_blocks(prompt.body);
  std::string text;
  // The 10 is 4 bytes for the opening fence, 5 for the closing one with its empty line and 1 for
  // the final break.
  text.reserve(yaml->size() + body.size() + 10);
  text += "---\n";
  text += *yaml;
  text += "---\n\n";
  text += body;
  text += '\n';
  return text;
}

}  // namespace veltrix::parser
