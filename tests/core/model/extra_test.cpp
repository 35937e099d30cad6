#include "core/model/extra.hpp"

#include <gtest/gtest.h>

namespace veltrix::model {
namespace {

TEST(ExtraFields, DashboardKeysOfANewArtifact) {
  Extra extra = extra_with_flag(extra_with_string(new_extra_with_flag("featured", true), "category", "docs"),
                                "draft", true);
  ASSERT_EQ(extra.size(), 3u);
  EXPECT_EQ(extra[0].key, yaml::Value("featured"));
  EXPECT_EQ(extra[0].value, yaml::Value(true));
  EXPECT_EQ(extra[1].value, yaml::Value("docs"));
  EXPECT_EQ(extra[2].key, yaml::Value("draft"));
  EXPECT_TRUE(new_extra_with_flag("featured", false).empty());
  EXPECT_TRUE(extra_with_string({}, "category", std::nullopt).empty());
  EXPECT_EQ(extra_with_string({}, "category", "").size(), 1u);
}

TEST(ExtraFields, APresentKeyKeepsItsPlace) {
  Extra extra = extra_with_string(new_extra_with_flag("draft", true), "category", "a");
  extra = extra_with_string(std::move(extra), "draft", "later");
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].key, yaml::Value("draft"));
  EXPECT_EQ(extra[0].value, yaml::Value("later"));
}

TEST(ExtraFields, CollectRefusesARepeatedKey) {
  auto extra = collect_extra_fields({{"a", yaml::Value(1)}, {"b", yaml::Value(2)}, {"a", yaml::Value(3)}});
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error(), "duplicate entry with key \"a\"");
  auto escaped = collect_extra_fields({{"q\"\n", yaml::Value()}, {"q\"\n", yaml::Value()}});
  EXPECT_EQ(escaped.error(), "duplicate entry with key \"q\\\"\\n\"");
}

}  // namespace
}  // namespace veltrix::model
