// Joining rendered blocks: separators between visible blocks only, and the line
// span of each visible block.
#include "core/resolve/render_join.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::resolve {
namespace {

RenderedBlock shown(std::string text, bool linked = false) { return {std::move(text), false, linked}; }
// The text is there to be noticed: it would turn up in the joined result if a hidden block were
// not skipped.
RenderedBlock hidden(bool linked = false) { return {"ignored", true, linked}; }

TEST(RenderJoin, TextsAndSpans) {
  struct Case {
    std::string_view name;
    std::vector<RenderedBlock> blocks;
    std::string text;
    std::vector<BlockSpan> spans;
  };
  const Case cases[] = {
      {"a hidden block is skipped and a linked one attaches to the last visible",
       {shown("A"), hidden(), shown("C", true)},
       "A\nC",
       {{0, 0, 1}, {2, 1, 2}}},
      {"the first visible block never gets a separator",
       {hidden(), shown("A", true), shown("B")},
       "A\n\nB",
       {{1, 0, 1}, {2, 2, 3}}},
      {"one line and two lines make four lines",
       {shown("one"), shown("two\nlines")},
       "one\n\ntwo\nlines",
       {{0, 0, 1}, {1, 2, 4}}},
      {"an empty text takes one line, a trailing line feed one more",
       {shown(""), shown("end\n"), shown("x", true)},
       "\n\nend\n\nx",
       {{0, 0, 1}, {1, 2, 4}, {2, 4, 5}}},
      {"nothing visible", {hidden(), hidden(true)}, "", {}},
      {"no blocks", {}, "", {}},
  };
  for (const auto& [name, blocks, text, spans] : cases) {
    SCOPED_TRACE(name);
    const auto [joined, got_spans] = join_blocks_with_spans(blocks);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(got_spans, spans);
  }
}

}  // namespace
}  // namespace veltrix::resolve
