/*
 * Builds the joined text and its line spans in a single pass over the blocks, counting line feeds
 * per block rather than scanning the finished text again.
 */
#include "core/resolve/render_join.hpp"

#include <algorithm>
#include <cstdint>

namespace veltrix::resolve {

std::pair<std::string, std::vector<BlockSpan>> join_blocks_with_spans(const std::vector<RenderedBlock>& blocks) {
  std::string text;
  std::vector<BlockSpan> spans;
  bool first = true;
  std::uint32_t previous_end = 0;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const RenderedBlock& block = blocks[index];
    if (block.hidden) continue;
    std::uint32_t start = 0;
    if (!first) {
      text += separator_before(block.linked_to_prev);
      start = block.linked_to_prev ? previous_end : previous_end + 1;
    }
    first = false;
    const auto line_feeds = static_cast<std::uint32_t>(std::ranges::count(block.text, '\n'));
    previous_end = start + line_feeds + 1;
    spans.push_back({static_cast<std::uint32_t>(index), start, previous_end});
    text += block.text;
  }
  return {std::move(text), std::move(spans)};
}

}  // namespace veltrix::resolve
