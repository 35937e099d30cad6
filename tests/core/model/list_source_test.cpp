#include "core/model/list_source.hpp"

#include <gtest/gtest.h>

#include "core/yaml/parser.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::model {
namespace {

using veltrix::testing::Succeeds;
using Texts = std::vector<std::string>;

yaml::NodePtr node(std::string_view text) {
  auto root = yaml::parse_document(text);
  EXPECT_THAT(root, Succeeds());
  return root.value_or(nullptr);
}

TEST(ListFields, OneOrMany) {
  struct Case {
    std::string_view yaml;
    std::optional<ListSource> source;
  };
  const Case cases[] = {
      {"'{{context.x}}'", ListSource(std::string("{{context.x}}"))},
      {"one", ListSource(std::string("one"))},
      {"!!str 5", ListSource(std::string("5"))},
      {"[a, 1, true, ~, [b], {c: d}, !t e, 'f']", ListSource(Texts{"a", "e", "f"})},
      {"[]", ListSource(Texts{})},
      {"5", std::nullopt},
      {"true", std::nullopt},
      {"~", std::nullopt},
      {"{a: b}", std::nullopt},
      {"!t [a]", std::nullopt},
      {"!t a", std::nullopt},
      {"''", ListSource(std::string(""))},
      {"[&a x, *a, !t 5, !!str 12, !t [y]]", ListSource(Texts{"x", "x", "12"})},
      {"- a\n- 2\n- - b\n", ListSource(Texts{"a"})},
      {"!!null ~", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& [yaml, source] : cases) {
    SCOPED_TRACE(yaml);
    EXPECT_EQ(list_source_from_yaml_value(*node(yaml)), source);
  }
}

TEST(ListFields, StringList) {
  struct Case {
    std::string_view yaml;
    Texts texts;
  };
  const Case cases[] = {
      {"pdf", {"pdf"}},         {"''", {""}},         {"[pdf, 12, md]", {"pdf", "md"}},
      {"[!t a, b]", {"a", "b"}}, {"12", {}},          {"~", {}},
      {"{a: b}", {}},           {"!t [a]", {}},       {"!t a", {}},
      {"!!str 12", {"12"}},      {"[!t 5, !!str 12, '']", {"12", ""}},
      {"- a\n- - b\n- c: d\n- false\n", {"a"}},
  };
  for (const auto& [yaml, texts] : cases) {
    SCOPED_TRACE(yaml);
    EXPECT_EQ(text_list_from_yaml_value(*node(yaml)), texts);
  }
}

}  // namespace
}  // namespace veltrix::model
