/*
 * Checks that a Box behaves like the value it holds: copies are deep, equality looks at the
 * contents, and the record functions treat Box<Names> just as they treat Names.
 */
#include "core/boxed.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix {
namespace {

using Names = std::vector<std::string>;

TEST(Box, CopiesAreTheirOwnAndCompareByValue) {
  Box<Names> first(Names{"a"});
  Box<Names> second = first;
  second->push_back("b");
  EXPECT_EQ(*first, Names{"a"});
  EXPECT_NE(first, second);
  first = second;
  EXPECT_EQ(first, second);
  // Emptying second after the assignment shows that assignment copied the vector too: first still
  // holds a and b.
  second->clear();
  EXPECT_EQ(*first, (Names{"a", "b"}));
  Box<Names> moved = std::move(first);
  first = Box<Names>(Names{"c"});  // a moved-from box takes a value again
  EXPECT_EQ(*first, Names{"c"});
  EXPECT_EQ(*moved, (Names{"a", "b"}));
}

TEST(Box, IsWrittenReadAndDescribedAsItsValue) {
  const Names names{"a", "b"};
  EXPECT_EQ(record::to_json_text(Box<Names>(names)), record::to_json_text(names));
  EXPECT_EQ(record::debug_text(Box<Names>(names)), record::debug_text(names));
  auto decoded = record::decode<Box<Names>>(json::parse(R"(["a","b"])").value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(**decoded, names);
  // The number 7 is no list. The error must equal the plain vector's, so boxing doesn't show in
  // error texts.
  EXPECT_EQ(record::decode<Box<Names>>(json::parse("7").value()).error(),
            record::decode<Names>(json::parse("7").value()).error());
  // Separate collections keep the two descriptions from influencing each other.
  record::TypeCollection boxed;
  record::TypeCollection plain;
  EXPECT_EQ(record::describe<Box<Names>>(boxed), record::describe<Names>(plain));
}

}  // namespace
}  // namespace veltrix
