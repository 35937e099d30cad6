/*
 * Exercises the helpers for the extra front matter keys of an artifact, an ordered list of key and
 * value entries. The builders take such a list and return the changed one, so calls are chained
 * and the order of entries can be checked by index. The readers are then given values of the wrong
 * type, which must count as no category or as an unset flag and not as an error.
 */
#include "core/model/extra.hpp"

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"

namespace veltrix::model {
namespace {
using veltrix::testing::FailsWith;

// The innermost call runs first, so the entries are featured, category, draft. A false flag or an
// absent string adds no entry, whereas an empty string does add one.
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

// Setting draft again replaces its value at index 0, even with another type, and does not move it
// behind category.
TEST(ExtraFields, APresentKeyKeepsItsPlace) {
  Extra extra = extra_with_string(new_extra_with_flag("draft", true), "category", "a");
  extra = extra_with_string(std::move(extra), "draft", "later");
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].key, yaml::Value("draft"));
  EXPECT_EQ(extra[0].value, yaml::Value("later"));
}

// The repeated key is refused even though its values, 1 and 3, differ. The message quotes the key
// with escapes, so a line break in it cannot split the message.
TEST(ExtraFields, CollectRefusesARepeatedKey) {
  auto extra = collect_extra_fields({{"a", yaml::Value(1)}, {"b", yaml::Value(2)}, {"a", yaml::Value(3)}});
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error(), "duplicate entry with key \"a\"");
  auto escaped = collect_extra_fields({{"q\"\n", yaml::Value()}, {"q\"\n", yaml::Value()}});
  EXPECT_THAT(escaped, FailsWith("duplicate entry with key \"q\\\"\\n\""));
}

// Blanks are trimmed at both ends, Unicode ones such as the no-break space included, and a text
// with nothing left counts as no category.
TEST(ExtraFields, FrontMatterCategory) {
  struct Case {
    std::string_view name;
    std::optional<yaml::Value> value;  // none: the key is absent
    std::optional<std::string> category;
  };
  const Case cases[] = {
      {"plain", yaml::Value("docs"), "docs"},
      {"blanks around", yaml::Value(" \t docs\u00a0\n"), "docs"},
      {"inner blanks kept", yaml::Value(" two words "), "two words"},
      {"form not checked", yaml::Value("Not_Kebab"), "Not_Kebab"},
      {"blanks only", yaml::Value(" \u2003\n"), std::nullopt},
      {"empty", yaml::Value(""), std::nullopt},
      {"number", yaml::Value(7), std::nullopt},
      {"boolean", yaml::Value(true), std::nullopt},
      {"null", yaml::Value(), std::nullopt},
      {"list", yaml::Value(yaml::Sequence{yaml::Value("docs")}), std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& [name, value, category] : cases) {
    SCOPED_TRACE(name);
    Extra extra = new_extra_with_flag("featured", true);
    // Appended directly because the string builder could not produce the number, list and null
    // rows.
    if (value) extra.append(yaml::Value("category"), *value);
    EXPECT_EQ(front_matter_category(extra), category);
  }
}

// No conversion takes place: the text "true" and the number 1 both leave the flag unset.
TEST(ExtraFields, FlagIsTheBooleanTrueOnly) {
  struct Case {
    std::string_view name;
    std::optional<yaml::Value> value;
    bool flag;
  };
  const Case cases[] = {
      {"true", yaml::Value(true), true},       {"false", yaml::Value(false), false},
      {"string", yaml::Value("true"), false},  {"number", yaml::Value(1), false},
      {"null", yaml::Value(), false},          {"absent", std::nullopt, false},
  };
  for (const auto& [name, value, flag] : cases) {
    SCOPED_TRACE(name);
    // An unrelated entry comes first, so the lookup has to go by key and the absent row does not
    // run on an empty list.
    Extra extra = extra_with_string({}, "other", "true");
    if (value) extra.append(yaml::Value("draft"), *value);
    EXPECT_EQ(extra_flag(extra, "draft"), flag);
  }
}

}  // namespace
}  // namespace veltrix::model
