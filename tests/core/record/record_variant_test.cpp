// Variants that hold one record (record_variant): the record's members follow the tag
// in the same object, both forms read as that record, and the variant is described as
// one unnamed field referring to the record.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

// Its optional label matters below: it may be absent from an object but has to be present, if only
// as null, in a sequence.
struct Row {
  std::string id;
  std::optional<std::string> label;
  friend bool operator==(const Row&, const Row&) = default;
};

// The alternatives cover both ways to describe a variant: Added holds a whole record, while
// Duplicate lists its own field. The equality operators on every level are needed by the
// comparisons with kAdded.
struct Outcome {
  struct Added {
    Row row;
    friend bool operator==(const Added&, const Added&) = default;
  };
  struct Duplicate {
    std::string owner;
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
  };
  std::variant<Added, Duplicate> value;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Type paths are this text, "::" and the type's name, and the lookups in the description test
// spell them out, so the two must change together.
constexpr const char* kModule = "veltrix::record::tests";

}  // namespace

// Specialised ahead of Outcome, whose first variant refers to this record.
template <>
inline const auto record_of<Row> =
    record("Row", kModule, doc(" A row."), field("id", &Row::id, " Id."), field("label", &Row::label, " Label."));

// The member pointer tells record_variant where Added keeps its Row, so Row's own description
// supplies the members and Outcome does not repeat them. The snake_case rule turns "Added" into
// the wire tag "added", while descriptions and debug text keep the declared name.
template <>
inline const auto record_of<Outcome> =
    tagged_union("Outcome", kModule, &Outcome::value, rename_all(snake_case), tag("status"),
                 record_variant<Outcome::Added>("Added", " Stored.", &Outcome::Added::row),
                 variant<Outcome::Duplicate>("Duplicate", " Known.",
                                             field("owner", &Outcome::Duplicate::owner, " Who.")));

namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The one value used for both directions: it is what the writing test writes and what every
// accepted row of the reading test must give.
const Outcome kAdded{Outcome::Added{Row{"a", std::nullopt}}};

TEST(RecordVariant, WrittenFlatAfterTheTag) {
  // No "row" key appears, because the held record is flattened into the union's object. In the
  // value form the keys are sorted, which moves the tag to the end.
  EXPECT_EQ(to_json_text(kAdded), R"({"status":"added","id":"a","label":null})");
  EXPECT_EQ(json::write_compact(to_value(kAdded)), R"({"id":"a","label":null,"status":"added"})");
  EXPECT_EQ(to_json_text(Outcome{Outcome::Duplicate{"o"}}), R"({"status":"duplicate","owner":"o"})");
  // Unlike the JSON, debug text does show the nesting, with the record in parentheses after the
  // variant's name.
  EXPECT_EQ(debug_text(kAdded), R"(Added(Row { id: "a", label: None }))");
}

TEST(RecordVariant, ReadAsTheHeldRecord) {
  struct Case {
    std::string_view json;
    std::string_view message;  // empty: reads as kAdded
    Source source = Source::value;
  };
  // Failures speak of the held record: ["added","a"] has length 1 because the tag is not counted,
  // and the message names struct Row, not Outcome or Added. An extra object member is ignored.
  for (const Case& c : {
           Case{R"({"id":"a","status":"added"})", ""},
           Case{R"({"label":null,"id":"a","status":"added","extra":1})", ""},
           Case{R"(["added","a",null])", "", Source::buffered},
           Case{R"({"status":"added"})", "missing field `id`"},
           Case{R"({"status":"added","id":1})", "invalid type: integer `1`, expected a string"},
           Case{R"(["added","a"])", "invalid length 1, expected struct Row with 2 elements", Source::buffered},
           Case{R"(["added","a",null,3])", "invalid length 3, expected 2 elements in sequence", Source::buffered},
       }) {
    SCOPED_TRACE(c.json);
    const json::Value v = parsed(c.json);
    auto r = c.source == Source::value ? decode<Outcome>(v) : decode_buffered<Outcome>(v);
    if (c.message.empty()) {
      EXPECT_EQ(r, kAdded);
    } else {
      EXPECT_EQ(r ? std::string() : r.error(), c.message);
    }
  }
}

TEST(RecordVariant, DescribedAsOneUnnamedFieldReferringToTheRecord) {
  TypeCollection types;
  // Describing Outcome also registers Row, since the variant only refers to it; the lookup of
  // Row's path near the end depends on that.
  describe<Outcome>(types);
  const NamedType* described = types.find("veltrix::record::tests::Outcome");
  ASSERT_NE(described, nullptr);
  const EnumType& e = std::get<EnumType>(described->definition->kind);
  ASSERT_EQ(e.variants.size(), 2u);
  EXPECT_EQ(e.variants[0].name, "Added");
  EXPECT_EQ(e.variants[0].variant.doc, " Stored.");
  // Only the type is set, so the comparison also demands that the field has no doc and that every
  // other property keeps its default.
  FieldDesc held;
  held.type = Box<TypeDesc>(TypeDesc{ReferenceType{"veltrix::record::tests::Row", {}, false, std::nullopt}});
  EXPECT_EQ(e.variants[0].variant.fields, FieldsShape(std::vector<FieldDesc>{held}));
  EXPECT_EQ(std::get<std::vector<NamedField>>(e.variants[1].variant.fields).at(0).name, "owner");
  EXPECT_NE(types.find("veltrix::record::tests::Row"), nullptr);
  // One rename_all is described as two attributes, one for writing and one for reading, ahead of
  // the tag.
  EXPECT_EQ(e.attributes, (Attributes{{"rename_write", std::string("snake_case")},
                                      {"rename_read", std::string("snake_case")},
                                      {"tag", std::string("status")}}));
}

}  // namespace
}  // namespace veltrix::record
