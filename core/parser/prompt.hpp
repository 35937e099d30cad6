#pragma once
// A prompt file (`prompts/<slug>.md`) as a whole: its front matter between "---"
// fences and a body of blocks. Pure functions of their text.
#include <expected>
#include <string>
#include <string_view>

#include "core/model/prompt.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::parser {

// The prompt with its body blocks. Fails with `MissingFence` when the fences are
// wrong, `Yaml` when the front matter does not decode (prompts get no repair
// retry), or the block parser's `UnknownBlockType`. The body goes to the block
// parser exactly as it follows the closing fence.
std::expected<model::Prompt, FrontmatterError> parse_prompt(std::string_view text);

// "---\n", the front matter, "---\n\n", the rendered blocks and "\n": the closing
// fence is always followed by one empty line and the file always ends with a line
// break. Fails with `Yaml` only when the writer fails.
std::expected<std::string, FrontmatterError> render_prompt_file(const model::Prompt& prompt);

}  // namespace veltrix::parser
