#include "core/categories.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix::categories {
namespace {

TEST(CategoryKey, KebabCaseFromTwoToFiftyCharacters) {
  struct Case {
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {"a", false},
      {"ab", true},
      {"docs-2", true},
      {"-x-", true},
      {std::string(50, 'z'), true},
      {std::string(51, 'z'), false},
      {"Docs", false},
      {"snake_case", false},
      {"two words", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& [key, valid] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(is_valid_category_key(key), valid);
  }
}

}  // namespace
}  // namespace veltrix::categories
