// Context values files: what each text reads as, shown by the text it is written
// back as, or by the exact failure text.
#include "core/model/context.hpp"

#include <gtest/gtest.h>

#include "core/parser/context_values.hpp"

namespace veltrix::model {
namespace {

// Turns a values file into one comparable text: the rewritten YAML on success, the message on
// failure, so a table row can expect either. The rewritten text is read once more through
// Context::from_yaml_str and must equal the first reading, which shows that writing loses nothing
// the reader had kept.
std::string round_trip(std::string_view yaml) {
  auto context = parser::parse_context_values(yaml);
  if (!context) return context.error().message();
  auto written = parser::render_context_yaml(*context);
  if (!written) return "write error: " + written.error().message();
  auto again = Context::from_yaml_str(*written);
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. The check before the comparison then keeps a failed reading from being dereferenced.
  EXPECT_TRUE(again.has_value()) << *written;
  if (again) {
    EXPECT_TRUE(*again == *context) << *written;
  }
  return *written;
}

// Both texts are owned because with_head returns temporaries, and views of them would dangle once
// the table is built.
struct ContextCase {
  std::string yaml;
  std::string result;
};

constexpr std::string_view kHead = "slug: c\ntitle: t\ndescription: d\n";
std::string with_head(std::string_view rest) { return std::string(kHead) + std::string(rest); }

// The type of a value is strict, its content is lenient. An absent or unknown type fails the file,
// but content of the wrong form falls back to empty: a scalar holding 42 reads as '', and the list
// [a, 3, true, b] keeps a and b. A tag on a string is ignored, while a tagged list reads as empty.
// A bare values key means an empty list, but an explicit ~ is an error. Unknown keys of the record
// are kept after values; unknown keys of an item, like label, are dropped.
TEST(ContextValuesFiles, ReadAndWriteBack) {
  const ContextCase cases[] = {
      {"", "YAML error: missing field `slug`"},
      {"slug: c\n", "YAML error: missing field `title`"},
      {"slug: c\nvalues: []\n", "YAML error: missing field `title`"},
      {"slug: c\ntitle: t\nvalues: []\n", "YAML error: missing field `description`"},
      {"- a\n", "YAML error: invalid type: sequence, expected struct Context at line 1 column 1"},
      {std::string(kHead), with_head("values: []\n")},
      {with_head("values:\n"), with_head("values: []\n")},
      {with_head("values: ~\n"), "YAML error: invalid type: null, expected a sequence at line 4 column 9"},
      {with_head("values: []\nvalues: []\n"), "YAML error: duplicate field `values`"},
      {"tags: [a]\ncategory: team\n" + with_head("values: []\n"),
       with_head("values: []\ntags:\n- a\ncategory: team\n")},
      {with_head("values:\n- key: k\n  type: Scalar\n"), "YAML error: unknown context value type `Scalar`"},
      {with_head("values:\n- key: k\n"), "YAML error: context value is missing a string `type` field"},
      {with_head("values:\n- key: k\n  type: 3\n"), "YAML error: context value is missing a string `type` field"},
      {with_head("values:\n-\n"), "YAML error: context value is missing a string `type` field"},
      {with_head("values:\n- scalar\n"),
       "YAML error: invalid type: string \"scalar\", expected a YAML mapping at line 5 column 3"},
      {with_head("values:\n- key: a\n  key: b\n  type: scalar\n"), "YAML error: duplicate entry with key \"key\""},
      {with_head("values:\n- key: a\n  type: scalar\n  value: [x]\n- key: b\n  type: scalar\n  value: 42\n"
                 "- key: c\n  type: scalar\n  value: '42'\n  label: dropped\n"),
       with_head("values:\n- key: a\n  type: scalar\n  value: ''\n- key: b\n  type: scalar\n  value: ''\n"
                 "- key: c\n  type: scalar\n  value: '42'\n")},
      {with_head("values:\n- key: l\n  type: list\n  value: one\n- key: m\n  type: list\n  value: [a, 3, true, b]\n"
                 "- key: n\n  type: list\n  value: !x [a]\n"),
       with_head("values:\n- key: l\n  type: list\n  value: []\n- key: m\n  type: list\n  value:\n  - a\n"
                 "  - b\n- key: n\n  type: list\n  value: []\n")},
      {with_head("values:\n- type: slug-ref\n- key: s\n  type: list-of-slug-ref\n  value: [intro, !t outro]\n"),
       with_head("values:\n- key: ''\n  type: slug-ref\n  value: ''\n- key: s\n  type: list-of-slug-ref\n"
                 "  value:\n  - intro\n  - outro\n")},
  };
  for (const auto& [yaml, result] : cases) {
    SCOPED_TRACE(yaml);
    EXPECT_EQ(round_trip(yaml), result);
  }
}

// Looks at the values in memory, which the written text shows only indirectly.
TEST(ContextValuesFiles, KeepsTheTypedValues) {
  auto context = Context::from_yaml_str(with_head("values:\n- key: k\n  type: slug-ref\n  value: intro\n"));
  ASSERT_TRUE(context.has_value()) << context.error();
  ASSERT_EQ(context->values.size(), 1u);
  EXPECT_EQ(context->values[0].key, "k");
  EXPECT_EQ(context->values[0].value, ContextValueKind(ContextValue::SlugRef{"intro"}));
  EXPECT_EQ(context_value_type_name(context->values[0].value), "slug-ref");
}

}  // namespace
}  // namespace veltrix::model
