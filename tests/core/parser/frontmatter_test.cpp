/*
 * Checks how a text is cut at its `---` lines into a yaml part and a body, neither of which holds
 * the fence lines. split_frontmatter wants the opening fence at the very first byte, while
 * split_file_frontmatter first passes over one byte-order mark. Without both fences the result is
 * an empty optional.
 */
#include "core/parser/frontmatter.hpp"

#include <gtest/gtest.h>

namespace veltrix::parser::frontmatter {
namespace {

TEST(SplitFrontmatter, FindsTheFencesAndViewsTheInput) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::string_view, std::string_view>> split;
  };
  using P = std::pair<std::string_view, std::string_view>;
  const Case cases[] = {
      {"---\na: 1\n---\nbody\n", P{"a: 1\n", "body\n"}},
      {"---\na: 1\n---\n\nbody\n", P{"a: 1\n", "\nbody\n"}},
      {"---\n---\n", P{"", ""}},
      {"---\na: 1\n---", P{"a: 1\n", ""}},
      {"---  \t\na: 1\n---\u00a0\nb", P{"a: 1\n", "b"}},
      {"---\r\na: 1\r\n---\r\nbody\r\n", P{"a: 1\r\n", "body\r\n"}},
      {"---\na: |\n  x\n---\n  y\n---\n", P{"a: |\n  x\n", "  y\n---\n"}},
      {"---\na\n ---\n----\n--- x\n---\n", P{"a\n ---\n----\n--- x\n", ""}},
      {"", std::nullopt},
      {"---", std::nullopt},
      {"---\na: 1\n", std::nullopt},
      {" ---\na\n---\n", std::nullopt},
      {"----\na\n---\n", std::nullopt},
      {"\xEF\xBB\xBF---\na\n---\n", std::nullopt},
      {"text\n---\na\n---\n", std::nullopt},
  };
  // A fence is three dashes at the start of a line with at most white space after them, so ` ---`,
  // `----` and `--- x` stay in the yaml. The first fence after the opening one closes, even below
  // a block scalar; later ones are body text.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto split = split_frontmatter(text);
    ASSERT_EQ(split.has_value(), expected.has_value());
    if (!split) continue;
    EXPECT_EQ(split->yaml, expected->first);
    EXPECT_EQ(split->body, expected->second);
    // Equal text in a copy would pass the comparisons above. These bounds check that both parts
    // point into the input, so they last only as long as it does.
    EXPECT_GE(split->yaml.data(), text.data());
    EXPECT_LE(split->body.data() + split->body.size(), text.data() + text.size());
  }
}

// A file's byte-order mark is passed over once; a second one, or one later, is text.
TEST(SplitFrontmatter, AFileFindsTheFenceAfterItsByteOrderMark) {
  auto split = split_file_frontmatter("\xEF\xBB\xBF---\na: 1\n---\nbody\n");
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->yaml, "a: 1\n");
  EXPECT_EQ(split->body, "body\n");
  EXPECT_FALSE(split_file_frontmatter("\xEF\xBB\xBF\xEF\xBB\xBF---\na\n---\n"));
  EXPECT_FALSE(split_file_frontmatter("\xEF\xBB\xBF\n---\na\n---\n"));
  EXPECT_EQ(split_file_frontmatter("---\na: 1\n---\n")->yaml, "a: 1\n");
}

}  // namespace
}  // namespace veltrix::parser::frontmatter
