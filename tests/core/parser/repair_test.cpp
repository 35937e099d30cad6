/*
 * Runs repair_frontmatter over a table of front matter texts: a plain value in which a colon is
 * followed by a blank or ends the line comes back in double quotes, and a text with nothing to
 * quote gives nullopt, not an unchanged copy.
 */
#include "core/parser/repair.hpp"

#include <gtest/gtest.h>

namespace veltrix::parser::repair {
namespace {

TEST(RepairFrontmatter, QuotesValuesThatHoldAColon) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> repaired;
  };
  // Inside the new quotes a backslash and a double quote each gain a backslash. Blanks around the
  // value go, while the indent and a `\r\n` line end stay. A lone `\r` ends no line, so `x: y\rb:
  // z` is quoted as one value.
  const Case cases[] = {
      {"description: Use when: the user asks\n", "description: \"Use when: the user asks\"\n"},
      {"title: Step one:\n", "title: \"Step one:\"\n"},
      {"d: a\\b \"q\": x\n", "d: \"a\\\\b \\\"q\\\": x\"\n"},
      {"  key:\tv: w  \t\r\n", "  key: \"v: w\"\r\n"},
      {"a: x:\ty", "a: \"x:\ty\""},
      {"k: -dash: x\n", "k: \"-dash: x\"\n"},
      {"k: %p: x\n", "k: \"%p: x\"\n"},
      {"k: é: x\n", "k: \"é: x\"\n"},
      {"ok: fine\nbad: a: b\n", "ok: fine\nbad: \"a: b\"\n"},
      {"note: |\n  inner: a: b\n", "note: |\n  inner: \"a: b\"\n"},
      {"a: x: y\rb: z\n", "a: \"x: y\rb: z\"\n"},
      {"key:value: x\n", std::nullopt},
      {"link: a:b\n", std::nullopt},
      {"q: \"a: b\"\n", std::nullopt},
      {"q: 'a: b'\n", std::nullopt},
      {"tags: [a: b]\n", std::nullopt},
      {"m: {a: b}\n", std::nullopt},
      {"note: |\n", std::nullopt},
      {"f: > a: b\n", std::nullopt},
      {"t: !tag a: b\n", std::nullopt},
      {"r: &x a: b\n", std::nullopt},
      {"r: *x a: b\n", std::nullopt},
      {"c: # a: b\n", std::nullopt},
      {"key with space: a: b\n", std::nullopt},
      {"- item: a: b\n", std::nullopt},
      {"empty:\n", std::nullopt},
      {"blank:   \n", std::nullopt},
      {"plain: value\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, repaired] : cases) {
    SCOPED_TRACE(text);
    auto result = repair_frontmatter(text);
    // Presence is asserted first, so both optionals hold a value where they are dereferenced
    // below.
    ASSERT_EQ(result.has_value(), repaired.has_value()) << result.value_or("");
    if (result) {
      EXPECT_EQ(*result, *repaired);
    }
  }
}

}  // namespace
}  // namespace veltrix::parser::repair
