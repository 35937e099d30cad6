// Prompt files: fixtures rewrite byte for byte, and the exact failure of each kind
// of broken file.
#include "core/parser/prompt.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/parser/markdown.hpp"
#include "support/build_paths.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::parser {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using model::BlockType;

// Parses a prompt file and renders it again. Both steps fail with the same error type, so a caller
// can't tell from the type which one failed, only from the kind and message.
std::expected<std::string, FrontmatterError> round_trip(std::string_view text) {
  auto prompt = parse_prompt(text);
  if (!prompt) return std::unexpected(prompt.error());
  return render_prompt_file(*prompt);
}

// A canonical fixture rewrites byte-identical; any other one rewrites as its
// `.canonical.md` twin, which then rewrites unchanged.
TEST(PromptFiles, FixturesRewriteInTheCanonicalForm) {
  fs::path folder = veltrix::testing::fixtures_dir() / "artifacts" / "prompt";
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // A twin is not an input of its own; it is loaded below as the expected text of the file it
    // belongs to.
    if (name.ends_with(".canonical.md")) continue;
    SCOPED_TRACE(name);
    ++seen;
    fs::path canonical_path = entry.path();
    canonical_path.replace_extension(".canonical.md");
    std::string text = testing::read_file(entry.path());
    std::string canonical = fs::exists(canonical_path) ? testing::read_file(canonical_path) : text;
    // Two trips are needed: the first shows that the source reaches the canonical form, the second
    // that this form no longer changes when read and written again.
    auto written = round_trip(text);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(*written, canonical);
    auto again = round_trip(canonical);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(*again, canonical);
  }
  // Keeps the test from passing on a folder that has lost its fixtures, since the loop would then
  // check nothing.
  EXPECT_GE(seen, 2u);
}

TEST(PromptFiles, ReadsTheFrontMatterAndTheBlocks) {
  auto prompt = parse_prompt(testing::read_file(veltrix::testing::fixtures_dir() / "artifacts/prompt/review.md"));
  ASSERT_TRUE(prompt.has_value()) << prompt.error().message();
  EXPECT_EQ(prompt->slug, "review");
  EXPECT_EQ(prompt->context, "backend");
  EXPECT_EQ(prompt->tags, (std::vector<std::string>{"review", "quality"}));
  // `owner` is not a field of the prompt, yet it is kept in `extra` and not dropped. Its key is a
  // yaml::Value, so it is compared with one and not with a bare string.
  ASSERT_EQ(prompt->extra.size(), 1u);
  EXPECT_EQ(prompt->extra[0].key, yaml::Value("owner"));
  // The size is asserted before any block is indexed, because reading past the end of the vector
  // would be undefined behaviour.
  ASSERT_EQ(prompt->body.size(), 5u);
  EXPECT_EQ(prompt->body[0].type, BlockType::RichText);
  // Parsing leaves the `{{…}}` placeholder as written, and the blank line between the paragraphs
  // stays inside the one block.
  EXPECT_EQ(prompt->body[0].payload, "Review {{input.topic}} with care.\n\nKeep it short: one page at most.");
  EXPECT_EQ(prompt->body[2].type, BlockType::PromptRef);
  EXPECT_TRUE(prompt->body[2].linked_to_prev);
  EXPECT_TRUE(prompt->body[2].optional);
  EXPECT_EQ(prompt->body[3].payload, "{{context.intro}}");
}

TEST(PromptFiles, NoBlocksGiveTheFenceThenThreeLineBreaks) {
  auto prompt = parse_prompt("---\nslug: p\ntitle: t\ndescription: d\n---\n");
  ASSERT_TRUE(prompt.has_value()) << prompt.error().message();
  EXPECT_TRUE(prompt->body.empty());
  auto written = render_prompt_file(*prompt);
  ASSERT_THAT(written, Succeeds());
  // The first of the three line breaks ends the fence line and the other two follow it, although
  // the input stopped after the first.
  EXPECT_EQ(*written, "---\nslug: p\ntitle: t\ndescription: d\n---\n\n\n");
  // The added blank lines must not be read as a text block: if they were, the second writing would
  // differ from the first.
  auto again = round_trip(*written);
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(*again, *written);
}

// The kind is checked beside the message, so a caller may branch on it. A missing opening fence
// and a missing closing one are the same failure, and an unknown block is named by the word in its
// `block:` marker.
TEST(PromptFiles, FailureTexts) {
  struct Case {
    std::string_view text;
    FrontmatterError::Kind kind;
    std::string_view message;
  };
  const Case cases[] = {
      {"slug: p\n", FrontmatterError::Kind::MissingFence, "missing or unterminated `---` frontmatter fence"},
      {"---\nslug: p\n", FrontmatterError::Kind::MissingFence, "missing or unterminated `---` frontmatter fence"},
      {"---\nslug: p\ntitle: t\n---\n", FrontmatterError::Kind::Yaml, "YAML error: missing field `description`"},
      {"---\nslug: p\ntitle: t\ndescription: d\n---\n<!-- block: picture -->\n",
       FrontmatterError::Kind::UnknownBlockType, "unknown block type `picture`"},
  };
  for (const auto& [text, kind, message] : cases) {
    SCOPED_TRACE(text);
    auto prompt = parse_prompt(text);
    ASSERT_FALSE(prompt.has_value());
    EXPECT_EQ(prompt.error().kind, kind);
    EXPECT_EQ(prompt.error().message(), message);
  }
}

// A content's front matter gets a second reading after repair; a prompt's never
// does, so the same hand-written colon breaks only the prompt.
TEST(PromptFiles, NoRepairForPrompts) {
  // The second `: ` in the title is the only fault in this text. The same constant goes to both
  // readers, so the differing outcomes come from the readers and not from the input.
  constexpr std::string_view kText = "---\nslug: p\ntitle: Review: the short form\ndescription: d\n---\n\nBody\n";
  auto prompt = parse_prompt(kText);
  ASSERT_FALSE(prompt.has_value());
  EXPECT_EQ(prompt.error().kind, FrontmatterError::Kind::Yaml);
  auto content = read_content(kText);
  ASSERT_TRUE(content.has_value()) << content.error().message();
  EXPECT_EQ(content->title, "Review: the short form");
}

TEST(PromptFiles, WriterFailureIsAYamlError) {
  model::Prompt prompt;
  prompt.slug = "p";
  // 0xFF is not valid in UTF-8. The slug is plain ASCII, so the title is the text that can't be
  // written, and rendering must give an error and no partial file.
  prompt.title = "bad \xff";
  auto written = render_prompt_file(prompt);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, FrontmatterError::Kind::Yaml);
}

}  // namespace
}  // namespace veltrix::parser
