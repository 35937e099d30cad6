#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Folders {
  std::string name;
  std::vector<std::string> dirs;
  friend bool operator==(const Folders&, const Folders&) = default;
};

}  // namespace

template <>
inline const auto record_of<Folders> =
    record("Folders", "veltrix::record::tests", field("name", &Folders::name),
           field("dirs", &Folders::dirs, " Left out when empty.", defaulted, omit_if_empty));

namespace {

TEST(OmitIfEmpty, AnEmptyCollectionIsLeftOutAndReadsBackAsItsDefault) {
  const Folders none{"a", {}};
  const Folders some{"a", {"x"}};
  EXPECT_EQ(to_json_text(none), R"({"name":"a"})");
  EXPECT_EQ(json::write_compact(to_value(none)), R"({"name":"a"})");
  EXPECT_EQ(to_json_text(some), R"({"name":"a","dirs":["x"]})");
  EXPECT_EQ(decode<Folders>(to_value(none)), none);
  EXPECT_EQ(decode<Folders>(to_value(some)), some);

  TypeCollection types;
  describe<Folders>(types);
  const NamedType* described = types.find("veltrix::record::tests::Folders");
  ASSERT_NE(described, nullptr);
  const auto& fields = std::get<std::vector<NamedField>>(std::get<StructType>(described->definition->kind).fields);
  EXPECT_EQ(std::get<std::string>(fields[1].field.attributes.at("skip_if")), "is_empty");
}

}  // namespace
}  // namespace veltrix::record
