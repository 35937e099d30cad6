#pragma once
// Joining rendered blocks into one text: visible blocks separated by an empty line,
// or by one line break before a block linked to the previous visible one. Pure.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/resolve/render_output.hpp"

namespace veltrix::resolve {

// One block after rendering. A hidden block adds nothing to the text and gets no
// span, but keeps its place in the block numbering.
struct RenderedBlock {
  std::string text;
  bool hidden = false;
  bool linked_to_prev = false;

  friend bool operator==(const RenderedBlock&, const RenderedBlock&) = default;
};

inline constexpr std::string_view kBlockSeparator = "\n\n";
inline constexpr std::string_view kLinkedSeparator = "\n";

// The separator a visible block gets when another visible block came before it.
inline std::string_view separator_before(bool linked_to_prev) {
  return linked_to_prev ? kLinkedSeparator : kBlockSeparator;
}

// The joined text and a span per visible block: the first visible block starts at
// line 0 with no separator whatever its link; a linked block starts on the line the
// previous visible one ends, another one line further. A block ends at its start
// plus the line feeds of its text plus one. No final line break is added. Callers
// keep the text under 2^32 lines.
std::pair<std::string, std::vector<BlockSpan>> join_blocks_with_spans(const std::vector<RenderedBlock>& blocks);

}  // namespace veltrix::resolve
