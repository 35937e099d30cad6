#include "core/record/list_text.hpp"
#include "support/expected_matchers.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace veltrix::record {
namespace {

using veltrix::testing::Succeeds;

// An element with a required and an optional field, like the small records read from
// command arguments and service responses.
struct Key {
  std::string context;
  std::optional<std::string> note;
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace

template <>
inline const auto record_of<Key> =
    record("Key", "veltrix::record::tests", field("context", &Key::context), field("note", &Key::note));

namespace {

TEST(ListText, DecodesEveryElementInOrder) {
  auto keys = decode_list_text<Key>(" \n[{\"context\":\"a\",\"extra\":1}, [\"b\", null], [\"c\", \"n\"]]\r\n");
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, (std::vector<Key>{{"a", std::nullopt}, {"b", std::nullopt}, {"c", "n"}}));
  auto empty = decode_list_text<Key>("[]");
  ASSERT_THAT(empty, Succeeds());
  EXPECT_TRUE(empty->empty());
}

TEST(ListText, TheFirstFaultFailsTheWholeList) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  for (const auto& [text, error] : {
           Case{"", "EOF while parsing a value at line 1 column 0"},
           Case{"  \n ", "EOF while parsing a value at line 2 column 1"},
           Case{"{\"context\":\"a\"}", "invalid type: map, expected a sequence at line 1 column 1"},
           Case{" {", "invalid type: map, expected a sequence at line 1 column 2"},
           Case{"\"text\"", "invalid type: string \"text\", expected a sequence at line 1 column 1"},
           Case{"7", "invalid type: integer `7`, expected a sequence at line 1 column 1"},
           Case{"null", "invalid type: null, expected a sequence at line 1 column 1"},
           Case{"[{\"context\":\"a\"},]", "trailing comma at line 1 column 18"},
           Case{"[{\"context\":\"a\"} {\"context\":\"b\"}]", "expected `,` or `]` at line 1 column 18"},
           Case{"[{\"context\":\"a\"}", "EOF while parsing a list at line 1 column 16"},
           Case{"[] x", "trailing characters at line 1 column 4"},
           Case{"[{\"context\":\"a\",\"context\":\"b\"}]", "duplicate field `context` at line 1 column 17"},
           Case{"[[\"a\"]]", "invalid length 1, expected struct Key with 2 elements"},
           Case{"[[\"a\", null, 1]]", "invalid length 3, expected fewer elements in array"},
           Case{"[{\"note\":\"n\"}]", "missing field `context`"},
           Case{"[{\"context\":\"a\"}, 5]", "invalid type: integer `5`, expected struct Key"},
       }) {
    SCOPED_TRACE(text);
    auto keys = decode_list_text<Key>(text);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), error);
  }
}

TEST(ListText, TheArrayIsTheFirstOf128Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  using Deep = std::vector<std::vector<std::vector<std::string>>>;
  EXPECT_TRUE(decode_list_text<Deep>(nested(4)));
  // 128 levels read; the elements then fail as what they are.
  auto deepest = decode_list_text<std::string>(nested(128));
  ASSERT_FALSE(deepest);
  EXPECT_EQ(deepest.error(), "invalid type: sequence, expected a string");
  auto too_deep = decode_list_text<Deep>(nested(129));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace veltrix::record
