/*
 * Checks that prompt bodies are read into blocks and blocks are written back as marker text, with
 * hand-made cases, a table from a JSON file and random bodies. Small builders make the expected
 * blocks, parse_ok unwraps what parse_blocks returns, and render_blocks gives the way back.
 * Several tests close the circle: the written form is parsed again and must give the blocks it
 * came from. Refused bodies are tested on the result itself, since parse_ok records a failure for
 * them.
 */
#include "core/parser/blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "core/json/reader.hpp"
#include "support/build_paths.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::model {
// GoogleTest finds this through the namespace of FlowBlock, so it has to stay in veltrix::model.
// PrintToString quotes the payload and escapes it, so a failure shows the difference between `A`
// and `A\r\n`.
void PrintTo(const FlowBlock& block, std::ostream* os) {
  *os << block_type_name(block.type) << "(" << ::testing::PrintToString(block.payload)
      << (block.linked_to_prev ? " linked" : "") << (block.optional ? " optional" : "") << ")";
}
}  // namespace veltrix::model

namespace veltrix::parser::blocks {
namespace {

using veltrix::testing::FailsWith;

using model::BlockType;
using model::FlowBlock;

// The payload means something else for each type: the text of a rich_text, the slug of a
// reference, the input's name of an input_ref. Both flags are false unless given, as in a marker
// that does not name them.
FlowBlock block(BlockType type, std::string payload, bool linked = false, bool optional = false) {
  FlowBlock b;
  b.type = type;
  b.payload = std::move(payload);
  b.linked_to_prev = linked;
  b.optional = optional;
  return b;
}

FlowBlock text(std::string payload) { return block(BlockType::RichText, std::move(payload)); }

// A refused body is recorded as a failure and comes back as an empty list, so the caller's
// comparison still runs. The error is read only when the check fails, because GoogleTest evaluates
// the streamed part only then.
std::vector<FlowBlock> parse_ok(std::string_view body) {
  auto blocks = parse_blocks(body);
  EXPECT_TRUE(blocks.has_value()) << blocks.error().message();
  return blocks.value_or(std::vector<FlowBlock>{});
}

// A block of the shared table: {"type", "content" | "slug" | "input", "linkedToPrev"?,
// "optional"?}, as the page holds it.
FlowBlock table_block(const json::Value& value) {
  // The entry must be an object with a `type`: the pointer find returns for it is used without a
  // test for null.
  const json::Object& fields = value.as_object();
  auto type = model::block_type_from_name(fields.find("type")->as_string());
  EXPECT_TRUE(type.has_value()) << fields.find("type")->as_string();
  FlowBlock b;
  // An unknown name has already failed the check above; rich_text only lets the rest of the entry
  // be read and compared.
  b.type = type.value_or(BlockType::RichText);
  // The three keys share one payload. An entry is meant to hold one of them; with several, the
  // last in this order wins, so `input` beats `slug` and `slug` beats `content`.
  for (std::string_view key : {"content", "slug", "input"})
    if (const json::Value* payload = fields.find(key)) b.payload = payload->as_string();
  const json::Value* linked = fields.find("linkedToPrev");
  const json::Value* optional = fields.find("optional");
  // A flag that is left out counts as false, so the table only has to name the ones that are set.
  b.linked_to_prev = linked != nullptr && linked->as_bool();
  b.optional = optional != nullptr && optional->as_bool();
  return b;
}

// The order of the array is kept, since the lists are compared element by element. The pointer
// must not be null: callers pass a key that the row is known to have.
std::vector<FlowBlock> table_blocks(const json::Value* value) {
  std::vector<FlowBlock> blocks;
  for (const json::Value& item : value->as_array()) blocks.push_back(table_block(item));
  return blocks;
}

// The table the page's reader and writer run as well: the core reads each body as its
// blocks and writes them back as the written form, except where it refuses an unknown
// kind, which the page keeps as text.
TEST(PromptBlocks, SharedTable) {
  auto table = json::parse(testing::read_file(testing::fixtures_dir() / "blocks" / "prompt-bodies.json"));
  ASSERT_TRUE(table.has_value()) << table.error().text();
  for (const json::Value& row_value : table->as_object().find("rows")->as_array()) {
    const json::Object& row = row_value.as_object();
    const std::string& body = row.find("body")->as_string();
    SCOPED_TRACE(row.find("name")->as_string());
    const std::string& written = row.find("written")->as_string();
    // The core has no blocks for such a row, so only the exact message is compared, and the
    // written form must be refused as well. The `blocks` of the row are not looked at.
    if (const json::Value* error = row.find("coreError")) {
      EXPECT_THAT(parse_blocks(body), FailsWith(::testing::Property(&FrontmatterError::message, error->as_string())));
      EXPECT_FALSE(parse_blocks(written).has_value());
      continue;
    }
    std::vector<FlowBlock> blocks = table_blocks(row.find("blocks"));
    EXPECT_EQ(parse_ok(body), blocks);
    EXPECT_EQ(render_blocks(blocks), written);
    // A row has `rereads` when its written form parses to other blocks than those it was written
    // from; without that key the round trip must give the same blocks.
    const json::Value* rereads = row.find("rereads");
    EXPECT_EQ(parse_ok(written), rereads == nullptr ? blocks : table_blocks(rereads));
  }
}

TEST(PromptBlocks, RenderTheMarkerForm) {
  // The links decide the gaps in the expected text: the linked content_ref follows after one line
  // break, the unlinked simple_content_ref after a blank line. Flags that are false are not
  // written, and the empty text at the end gets no empty line between its two markers.
  std::vector<FlowBlock> blocks{
      text("Hello {{input.name}}"),
      block(BlockType::ContentRef, "x", true, true),
      block(BlockType::SimpleContentRef, "s"),
      block(BlockType::PromptRef, "p", false, true),
      block(BlockType::InputRef, "name", true),
      text(""),
  };
  std::string body = render_blocks(blocks);
  EXPECT_EQ(body,
            "<!-- block: rich_text -->\nHello {{input.name}}\n<!-- /block -->\n"
            "<!-- block: content_ref slug=x linked_to_prev=true optional=true -->\n\n"
            "<!-- block: simple_content_ref slug=s -->\n\n"
            "<!-- block: prompt_ref slug=p optional=true -->\n"
            "<!-- block: input_ref input=name linked_to_prev=true -->\n\n"
            "<!-- block: rich_text -->\n<!-- /block -->");
  EXPECT_EQ(parse_ok(body), blocks);
  // A line break before the first marker or after the last is only spacing and must not become a
  // text block.
  EXPECT_EQ(parse_ok("\n" + body + "\n"), blocks);
  EXPECT_EQ(render_blocks({}), "");
}

TEST(PromptBlocks, MarkerSyntax) {
  struct Case {
    std::string_view body;
    std::vector<FlowBlock> blocks;
  };
  // One line break is dropped after the opening marker and one before the closing marker, with
  // \r\n counted as one: `A\r\n\r\n` keeps `A\r\n`. An attribute value ends at a space, so `slug=a
  // b` gives `a`; of two slugs the first counts, and `slug = x` gives an empty one. A flag is set
  // by `true`, quoted or not, but not by `True` or `1`.
  const Case cases[] = {
      {"<!--block:rich_text-->\nA\n<!--/block-->", {text("A")}},
      {"<!-- block:\n  prompt_ref\n  slug=p -->", {block(BlockType::PromptRef, "p")}},
      {"<!-- block: rich_text -->\r\nA\r\n\r\n<!-- /block -->", {text("A\r\n")}},
      {"<!-- block: rich_text -->\n\nA\n<!-- /block -->", {text("\nA")}},
      {"<!-- block: prompt_ref slug=a b -->", {block(BlockType::PromptRef, "a")}},
      {"<!-- block: prompt_ref slug=\"q\" -->", {block(BlockType::PromptRef, "q")}},
      {"<!-- block: prompt_ref slug=\" -->", {block(BlockType::PromptRef, "\"")}},
      {"<!-- block: prompt_ref slug = x -->", {block(BlockType::PromptRef, "")}},
      {"<!-- block: content_ref slug=a slug=b -->", {block(BlockType::ContentRef, "a")}},
      {"<!-- block: input_ref -->", {block(BlockType::InputRef, "")}},
      {"<!-- block: content_ref slug=x linked_to_prev=True optional=1 -->", {block(BlockType::ContentRef, "x")}},
      {"<!-- block: content_ref slug=x linked_to_prev=\"true\" -->", {block(BlockType::ContentRef, "x", true)}},
      // Two opening markers in a row: the first text runs up to the second marker.
      {"<!-- block: rich_text -->\nA\n<!-- block: rich_text -->\nB\n<!-- /block -->", {text("A"), text("B")}},
      // A closing marker inside a comment that is still open is part of it.
      {"<!-- block: rich_text -->\nA\n<!-- note\nB\n<!-- /block -->\nC",
       {text("A\n<!-- note\nB\n<!-- /block -->\nC")}},
      // An unclosed comment ends the search; it stays text of the open block.
      {"<!-- block: rich_text -->\nA\n<!-- never closed\n<!-- block: video", {text("A\n<!-- never closed\n<!-- block: video")}},
      // Not markers: they are ordinary text.
      {"<!-- block: rich_text -->\n<!-- BLOCK: rich_text --><!-- / block --><!-- block : x -->\n<!-- /block -->",
       {text("<!-- BLOCK: rich_text --><!-- / block --><!-- block : x -->")}},
  };
  for (const auto& [body, blocks] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(parse_ok(body), blocks);
  }
}

TEST(PromptBlocks, UnknownTypesFailTheWholeBody) {
  // The second body has a valid block before the unknown one and still gives no blocks at all.
  // Type names are compared with their case, so `Rich_Text` is unknown too.
  for (std::string_view body : {"<!-- block: video -->", "<!-- block: rich_text -->\nA\n<!-- /block -->\n<!-- block: video -->",
                                "<!-- block: -->", "<!-- block: Rich_Text -->"}) {
    SCOPED_TRACE(body);
    auto blocks = parse_blocks(body);
    // This has to be an ASSERT: error() may be read only when there is no value.
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error().kind, FrontmatterError::Kind::UnknownBlockType);
  }
  EXPECT_THAT(parse_blocks("<!-- block: video -->"),
              FailsWith(::testing::Property(&FrontmatterError::message, "unknown block type `video`")));
  EXPECT_THAT(parse_blocks("<!-- block: -->"),
              FailsWith(::testing::Property(&FrontmatterError::message, "unknown block type ``")));
}

TEST(PromptBlocks, TextOutsideBlocksIsKept) {
  struct Case {
    std::string_view body;
    std::vector<FlowBlock> blocks;
  };
  // Loose text loses one line break at each end and keeps the others: `\n\nIntro\n\n` becomes
  // `\nIntro\n`. Text of white space alone, the no-break space included, gives no block. A closing
  // marker with nothing open disappears, while an ordinary comment stays as text.
  const Case cases[] = {
      {"", {}},
      {" \n\t\n\u00a0\n", {}},
      {"Hand-written prompt\nwith two lines\n", {text("Hand-written prompt\nwith two lines")}},
      {"\n\nIntro\n\n<!-- block: rich_text -->\nA\n<!-- /block -->\nBetween\n<!-- block: prompt_ref slug=p -->\n"
       "After the reference\n<!-- /block -->\n\nTail\n",
       {text("\nIntro\n"), text("A"), text("Between"), block(BlockType::PromptRef, "p"), text("After the reference"),
        text("\nTail")}},
      {"<!-- block: content_ref slug=c -->\nloose\n", {block(BlockType::ContentRef, "c"), text("loose")}},
      {"<!-- /block -->\nstray\n<!-- /block -->", {text("stray")}},
      {"<!-- /block --><!-- block: content_ref slug=c --><!-- /block -->", {block(BlockType::ContentRef, "c")}},
      {"<!-- a plain comment -->", {text("<!-- a plain comment -->")}},
      {"Text <!-- unclosed", {text("Text <!-- unclosed")}},
  };
  for (const auto& [body, blocks] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(parse_ok(body), blocks);
  }
}

TEST(PromptBlocks, RenderingJoinsLinkedBlocksWithOneLineBreak) {
  std::vector<FlowBlock> blocks{text("A"), block(BlockType::RichText, "B", true)};
  // One line break stands between the closing marker of A and the opening marker of B; an unlinked
  // B would follow after a blank line.
  EXPECT_EQ(render_blocks(blocks), "<!-- block: rich_text -->\nA\n<!-- /block -->\n<!-- block: rich_text linked_to_prev=true -->\nB\n<!-- /block -->");
  // A text that ends with a carriage return loses it: it and the written line
  // break read as one line break.
  EXPECT_EQ(parse_ok(render_blocks({text("A\r")})), std::vector<FlowBlock>{text("A")});
}

// True when a text holds a "<!--" that no later "-->" closes.
bool has_unclosed_comment(std::string_view text) {
  // Looking at the last opening is enough, because a `-->` after it also comes after every earlier
  // one. The search starts four characters on, so the dashes of `<!--` itself cannot count as part
  // of a closing.
  std::size_t open = text.rfind("<!--");
  return open != std::string_view::npos && text.find("-->", open + 4) == std::string_view::npos;
}

// Bodies made of markers, words and separators. Parsing, rendering and parsing
// again gives the same blocks, and no word of the body is lost.
const std::string_view kPieces[] = {
    "<!-- block: rich_text -->", "<!-- /block -->", "<!-- block: content_ref slug=c -->",
    "<!-- block: prompt_ref slug=p linked_to_prev=true -->", "<!-- block: input_ref input=i optional=true -->",
    "<!-- note -->", "\n", "\n\n", " ", "\r\n", "\t", "-->", "<!-", "word", "{{input.x}}", "é"};

TEST(PromptBlocks, ParseRenderParseIsAFixedPoint) {
  // The fixed seed gives the same bodies on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(4106);
  std::uniform_int_distribution<std::size_t> count(0, 14);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  for (int i = 0; i < 20000; ++i) {
    std::string body;
    std::size_t words = 0;
    for (std::size_t n = count(rng); n > 0; --n) {
      std::string_view piece = kPieces[pick(rng)];
      body += piece;
      if (piece == "word") ++words;
    }
    auto first = parse_blocks(body);
    // Every block marker among the pieces names a known type, so no mixture of them may be
    // refused.
    ASSERT_TRUE(first.has_value()) << body;
    // An unclosed comment ends the marker search, and once written inside a block
    // it runs on into the closing marker: that is the one case that moves.
    if (std::ranges::any_of(*first, [](const FlowBlock& b) { return has_unclosed_comment(b.payload); })) continue;
    std::string rendered = render_blocks(*first);
    auto second = parse_blocks(rendered);
    ASSERT_TRUE(second.has_value()) << rendered;
    // Blocks are compared, not texts: the rendered form has its own spacing and puts loose text
    // between markers, so it may differ from the body.
    ASSERT_EQ(*second, *first) << "body:\n" << body << "\nrendered:\n" << rendered;
    std::size_t kept = 0;
    // No other piece contains `word`, and it cannot overlap itself, so the count in the rendered
    // text must equal the number of pieces put in.
    for (std::size_t at = rendered.find("word"); at != std::string::npos; at = rendered.find("word", at + 1)) ++kept;
    ASSERT_EQ(kept, words) << body;
  }
}

}  // namespace
}  // namespace veltrix::parser::blocks
