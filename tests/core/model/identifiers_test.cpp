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
