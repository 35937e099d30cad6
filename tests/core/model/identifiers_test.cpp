#include "core/model/identifiers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::model {
namespace {

struct Case {
  std::string_view text;
  bool accepted;
};

void check(bool (*rule)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rule(text), accepted);
  }
}

TEST(IdentifierRules, Slug) {
  std::string long_slug(300, 'a');
  check(is_slug_charset, {{"", false}, {"-", true}, {"0", true}, {"a--b", true}, {"-a-", true},
                          {"2024-notes", true}, {long_slug, true}, {"A", false}, {"a_b", false},
                          {"a b", false}, {"a.b", false}, {"é", false}, {" a", false}});
}

TEST(IdentifierRules, Key) {
  check(is_valid_key, {{"", false}, {"_a", false}, {"1a", false}, {"A", false}, {"a-b", false},
                       {"a", true}, {"a_", true}, {"a1_b2", true}, {"aé", false}});
}

TEST(IdentifierRules, ANewNameFromOutside) {
  const std::string longest(kMaxNewNameBytes, 'a');
  const std::string too_long = longest + "a";
  for (const auto& [text, accepted] :
       std::initializer_list<Case>{{"a", true}, {"2024-notes", true}, {"a-", true}, {longest, true},
                                   {"", false}, {"-rf", false}, {"-", false}, {".git", false}, {"Upper Case Name", false},
                                   {"idea\r\nFORGED", false}, {"esc\x1b[31m", false}, {too_long, false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(!new_name_fault("slug", text).has_value(), accepted);
  }
  // The refusal quotes the name so that no control character reaches a log line.
  EXPECT_EQ(new_name_fault("slug", "a\r\nb"), R"(slug "a\r\nb" must be kebab-case (lowercase, digits, dashes))");
  std::string long_name(100'000, 'x');
  long_name.push_back('-');
  const std::optional<std::string> long_fault = new_name_fault("slug", long_name);
  ASSERT_TRUE(long_fault.has_value());
  EXPECT_LT(long_fault->size(), 200u);
}

TEST(IdentifierRules, ANewPathFromOutside) {
  const std::string longest(kMaxNewNameBytes, 'a');
  const std::string too_long = longest + "a";
  for (const auto& [text, accepted] : std::initializer_list<Case>{
           {"", true}, {"notes.md", true}, {"references/API Notes.md", true}, {"a/b/c.sh", true}, {longest, true},
           {".git/config", false}, {"x/.git/hooks/pre-commit", false}, {"~", false}, {"~/x", false}, {"-rf", false},
           {"a/-b", false}, {"..", false}, {"a/../b", false}, {"a//b", false}, {"/a", false}, {"a/", false},
           {"a\\b", false}, {"a\rb", false}, {std::string_view("a\0b", 3), false}, {"a\xc2\x85" "b", false},
           {"caf\xe9", false}, {too_long, false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(!new_path_fault("asset name", text).has_value(), accepted);
  }
}

TEST(IdentifierRules, AFreeTextFromOutside) {
  EXPECT_FALSE(outside_text_fault("inbox", "//server/share/inbox", 4096));
  EXPECT_FALSE(outside_text_fault("inbox", "caf\xc3\xa9", 4096));
  EXPECT_TRUE(outside_text_fault("inbox", "x\r\nFORGED LOG LINE", 4096));
  EXPECT_TRUE(outside_text_fault("inbox", "\x7f", 4096));
  EXPECT_TRUE(outside_text_fault("inbox", "\xff", 4096));
  EXPECT_TRUE(outside_text_fault("inbox", std::string(4097, 'i'), 4096));
}

TEST(IdentifierRules, ALabelOneNameAndAnAbsolutePath) {
  const std::string longest_label(kMaxLabelBytes, 'l');
  for (const auto& [text, accepted] : std::initializer_list<Case>{
           {"Team repo", true}, {"caf\xc3\xa9 \xe2\x80\x94 ok", true}, {"", true}, {longest_label, true},
           {"idea\r\nFORGED", false}, {"esc\x1b[31m", false}, {std::string_view("a\0b", 3), false},
           {"a\xc2\x9b", false}, {"\xff", false}, {longest_label + "l", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(!label_fault("label", text).has_value(), accepted);
  }
  for (const auto& [text, accepted] : std::initializer_list<Case>{
           {"shop", true}, {"My Repo.v2", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false},
           {"../../../outside", false}, {"/etc/passwd", false}, {".git", false}, {"-rf", false},
           {"--output=x", false}, {"~", false}, {"a\nb", false}, {std::string(kMaxNewNameBytes + 1, 'r'), false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(!single_name_fault("name", text).has_value(), accepted);
  }
  for (const auto& [text, accepted] : std::initializer_list<Case>{
           {"/", true}, {"/home/ann/work", true}, {"//server/share", true}, {"", false}, {".", false},
           {"..", false}, {"work", false}, {"./work", false}, {"~/work", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(!relative_path_fault("folder", text).has_value(), accepted);
  }
  EXPECT_EQ(relative_path_fault("the data folder", "a\nb"), R"(the data folder "a\nb" is not an absolute path)");
}

TEST(IdentifierRules, MemorySubpath) {
  check(is_valid_memory_subpath,
        {{"", true}, {"team", true}, {"team/notes", true}, {".", true}, {"a/./b", true}, {"a/..b", true},
         {"a\\b", true}, {"/", false}, {"a/", false}, {"/a", false}, {"a//b", false}, {"..", false},
         {"a/..", false}, {"../a", false}});
}

TEST(IdentifierRules, AgentColor) {
  check(is_agent_color, {{"red", true}, {"cyan", true}, {"purple", true}, {"Red", false}, {"grey", false},
                         {" red", false}, {"red ", false}, {"", false}});
}

}  // namespace
}  // namespace veltrix::model
