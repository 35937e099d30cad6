/*
 * Gives one field of a small record a second key and checks that decoding takes either key,
 * encoding writes one, and the type's description names the other.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Named {
  std::string id;
  std::string display_name;
  friend bool operator==(const Named&, const Named&) = default;
};

}  // namespace

// A specialization must stand in a namespace that encloses the template, so the unnamed namespace
// is closed before it and opened again after it. rename_all turns display_name into `displayName`,
// but the alias is matched as written, so `provider_name` is not accepted.
template <>
inline const auto record_of<Named> = record("Named", "veltrix::record::tests", rename_all(camel_case),
                                            field("id", &Named::id),
                                            field("display_name", &Named::display_name, "", alias("providerName")));

namespace {

// Folds the name and the failure into one string, so each row needs a single expected text. The
// input must be valid JSON.
std::string outcome(std::string_view text) {
  auto r = decode<Named>(json::parse(text).value());
  return r ? r->display_name : r.error();
}

TEST(FieldAlias, EitherKeyOnceNeverBoth) {
  struct Case {
    std::string_view json;
    std::string expected;  // the display name, or the failure
  };
  // Both keys fill the same field, so giving both is a duplicate, and each failure names the field
  // by its own key, not by the alias.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"id":"a","displayName":"Ann"})", "Ann"},
           {R"({"id":"a","providerName":"Prov"})", "Prov"},
           {R"({"id":"a","displayName":"Ann","providerName":"Prov"})", "duplicate field `displayName`"},
           {R"({"id":"a"})", "missing field `displayName`"},
           {R"({"id":"a","provider_name":"x"})", "missing field `displayName`"},
       }) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(c.json), c.expected);
  }
  // Written under its own name only.
  EXPECT_EQ(to_json_text(Named{"a", "Ann"}), R"({"id":"a","displayName":"Ann"})");
}

TEST(FieldAlias, TheDescriptionNamesTheSecondKey) {
  TypeCollection types;
  describe<Named>(types);
  const auto& fields =
      std::get<std::vector<NamedField>>(std::get<StructType>(types.find("veltrix::record::tests::Named")->definition->kind).fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0].field.attributes.empty());
  EXPECT_EQ(fields[1].field.attributes, (Attributes{{"alias", std::string("providerName")}}));
}

}  // namespace
}  // namespace veltrix::record
