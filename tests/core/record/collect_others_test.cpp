#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Entry {
  std::string name;
  std::optional<std::string> label;
  json::Object other;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Outer {
  std::uint32_t version = 0;
  std::map<std::string, Entry> entries;
  json::Object other;
  friend bool operator==(const Outer&, const Outer&) = default;
};

}  // namespace

template <>
inline const auto record_of<Entry> =
    record("Entry", "veltrix::record::tests", object_only, rename_all(camel_case), field("name", &Entry::name),
           field("label", &Entry::label), field("other", &Entry::other, " What a later version added.", collect_others));
template <>
inline const auto record_of<Outer> =
    record("Outer", "veltrix::record::tests", object_only, field("version", &Outer::version),
           field("entries", &Outer::entries), field("other", &Outer::other, {}, collect_others));

namespace {

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

TEST(CollectOthers, UnknownMembersAtEveryLevelSurviveBothWriters) {
  const std::string text =
      R"({"entries":{"a":{"extra":[1,{"z":null}],"name":"A","other":true}},"future":{"k":"v"},"version":2})";
  auto read = decode<Outer>(parsed(text));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version, 2u);
  const Entry& entry = read->entries.at("a");
  EXPECT_EQ(entry.name, "A");
  EXPECT_EQ(entry.label, std::nullopt);
  // A member under the collecting field's own name is an unknown member like any other.
  EXPECT_EQ(json::write_compact(json::Value(entry.other)), R"({"extra":[1,{"z":null}],"other":true})");
  EXPECT_EQ(json::write_compact(json::Value(read->other)), R"({"future":{"k":"v"}})");

  EXPECT_EQ(json::write_compact(to_value(*read)),
            R"({"entries":{"a":{"extra":[1,{"z":null}],"label":null,"name":"A","other":true}},)"
            R"("future":{"k":"v"},"version":2})");
  EXPECT_EQ(to_json_text(*read),
            R"({"version":2,"entries":{"a":{"name":"A","label":null,"extra":[1,{"z":null}],"other":true}},)"
            R"("future":{"k":"v"}})");
}

TEST(CollectOthers, ARecordsOwnMemberWinsOverACollectedOneOfItsName) {
  Entry entry{"kept", std::nullopt, {}};
  entry.other.insert_or_assign("name", json::Value("collected"));
  entry.other.insert_or_assign("label", json::Value("collected"));
  EXPECT_EQ(to_json_text(entry), R"({"name":"kept","label":null})");
  EXPECT_EQ(json::write_compact(to_value(entry)), R"({"label":null,"name":"kept"})");
}

TEST(CollectOthers, RequiredFieldsAndObjectFormStillHold) {
  struct Case {
    std::string_view json;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"entries":{}})", "missing field `version`"},
           {R"({"version":1,"x":1})", "missing field `entries`"},
           {R"({"version":1,"entries":[]})", "invalid type: sequence, expected a map"},
           {R"([1,{}])", "invalid type: sequence, expected struct Outer"},
           {R"({"version":1,"entries":{"a":{"label":"L"}}})", "missing field `name`"},
       }) {
    SCOPED_TRACE(c.json);
    auto read = decode<Outer>(parsed(c.json));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(CollectOthers, DescribedAsAFlattenedMapOfJsonValues) {
  TypeCollection c;
  describe<Entry>(c);
  const NamedType* entry = c.find("veltrix::record::tests::Entry");
  ASSERT_NE(entry, nullptr);
  const auto& fields = std::get<std::vector<NamedField>>(std::get<StructType>(entry->definition->kind).fields);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2].name, "other");
  EXPECT_EQ(fields[2].field.doc, " What a later version added.");
  EXPECT_EQ(fields[2].field.attributes, (Attributes{{"flatten", true}}));
  EXPECT_EQ(*fields[2].field.type, map_of(c, text_type(c), json_value_type(c)));
  EXPECT_TRUE(fields[0].field.attributes.empty());
  const NamedType* value = c.find(kJsonValuePath);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->name, "JsonValue");
}

}  // namespace
}  // namespace veltrix::record
