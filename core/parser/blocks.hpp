#pragma once
// Prompt bodies: a list of blocks delimited by HTML comments. A block opens with
// `<!-- block: <type> key=value ... -->`; a rich_text block closes with
// `<!-- /block -->`, a reference block has no closing marker.
//
// Text outside every block is never lost: each piece of it that is not blank (by
// Unicode White_Space) becomes a rich_text block in its place, without one leading
// and one trailing line break. That covers text before, between and after blocks,
// and text written after a reference block's marker; stray closing markers are not
// text, and blank pieces are dropped, so a body this writer wrote reads back as
// the same blocks.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/flow_block.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::parser::blocks {

// The blocks of `body` in order, `visible_when` never set. Fails with
// `UnknownBlockType` for a marker whose type is none of the five (the empty type
// included); nothing else fails. An unclosed "<!--" ends the search for markers:
// it and what follows stay text.
std::expected<std::vector<model::FlowBlock>, FrontmatterError> parse_blocks(std::string_view body);

// The body text: each block's marker (and a rich_text block's text and closing
// marker), separated by "\n\n", or by "\n" before a block with `linked_to_prev`.
// Zero blocks give the empty text. Never fails.
std::string render_blocks(const std::vector<model::FlowBlock>& blocks);

}  // namespace veltrix::parser::blocks
