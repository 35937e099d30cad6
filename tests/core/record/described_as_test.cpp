// The field attribute described_as<D>: the field travels and is read as its own type
// and is described as D with the type-override mark.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Revisioned {
  std::string key;
  std::uint64_t revision = 0;
  friend bool operator==(const Revisioned&, const Revisioned&) = default;
};

}  // namespace

template <>
inline const auto record_of<Revisioned> =
    record("Revisioned", "veltrix::record::tests", field("key", &Revisioned::key),
           field("revision", &Revisioned::revision, " The key's revision.", described_as<std::int32_t>));

namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(DescribedAs, TravelsAsItsOwnType) {
  const Revisioned top{"k", std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(to_json_text(top), R"({"key":"k","revision":18446744073709551615})");
  EXPECT_EQ(json::write_compact(to_value(top)), R"({"key":"k","revision":18446744073709551615})");
  EXPECT_EQ(decode<Revisioned>(parsed(to_json_text(top))), top);
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  for (const Case& c : {Case{R"({"key":"k","revision":-1})", "invalid value: integer `-1`, expected u64"},
                        Case{R"({"key":"k","revision":2.5})", "invalid type: floating point `2.5`, expected u64"},
                        Case{R"({"key":"k","revision":2147483648})", ""}}) {
    SCOPED_TRACE(c.json);
    auto r = decode<Revisioned>(parsed(c.json));
    EXPECT_EQ(r ? std::string() : r.error(), c.message);
  }
}

TEST(DescribedAs, DescribedAsTheOtherTypeWithTheMark) {
  TypeCollection types;
  describe<Revisioned>(types);
  const NamedType* described = types.find("veltrix::record::tests::Revisioned");
  ASSERT_NE(described, nullptr);
  const auto& fields = std::get<std::vector<NamedField>>(std::get<StructType>(described->definition->kind).fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0].field.attributes.empty());
  EXPECT_EQ(fields[1].field.attributes, (Attributes{{"type_override", true}}));
  EXPECT_EQ(**fields[1].field.type, primitive(Primitive::i32));
  EXPECT_EQ(fields[1].field.doc, " The key's revision.");
}

}  // namespace
}  // namespace veltrix::record
