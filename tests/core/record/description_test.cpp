#include "core/record/description.hpp"

#include <gtest/gtest.h>

#include "core/record/record.hpp"
#include "fixture_records.hpp"

namespace veltrix::record::fixtures {
// A record that holds a list of itself.
struct Node {
  std::string name;
  std::vector<Node> children;
};
}  // namespace veltrix::record::fixtures

namespace veltrix::record {

template <>
inline const auto record_of<fixtures::Node> =
    record("Node", fixtures::kModule, field("name", &fixtures::Node::name),
           field("children", &fixtures::Node::children, " Children, in order."));

namespace {

using fixtures::Canvas;
using fixtures::Node;
using fixtures::Prefs;
using fixtures::Sample;
using fixtures::Shape;

TypeDesc by_name(std::string path) { return TypeDesc{ReferenceType{std::move(path), {}, false, std::nullopt}}; }

TypeDesc text() {
  return TypeDesc{ReferenceType{std::string(kTextPath), {}, true, Box<TypeDesc>(primitive(Primitive::string))}};
}

TypeDesc list(TypeDesc element) {
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(element)});
  return TypeDesc{ReferenceType{std::string(kListPath), std::move(args), true,
                                Box<TypeDesc>(TypeDesc{ListType{Box<TypeDesc>(element), std::nullopt, false}})}};
}

const StructType& struct_of(const NamedType& t) { return std::get<StructType>(t.definition->kind); }
const EnumType& enum_of(const NamedType& t) { return std::get<EnumType>(t.definition->kind); }
const std::vector<NamedField>& named_fields(const FieldsShape& s) { return std::get<std::vector<NamedField>>(s); }

TEST(RecordDescription, PlainRecordWithFieldAttributes) {
  TypeCollection c;
  EXPECT_EQ(describe<Sample>(c), by_name("veltrix::record::fixtures::Sample"));
  const NamedType* t = c.find("veltrix::record::fixtures::Sample");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "Sample");
  EXPECT_EQ(t->module_path, "veltrix::record::fixtures");
  EXPECT_EQ(t->doc, " A sample.\n Two lines.");
  EXPECT_TRUE(t->generics.empty());
  EXPECT_NE(t->location.file.find("fixture_records.hpp"), std::string::npos);
  const StructType& s = struct_of(*t);
  EXPECT_TRUE(s.attributes.empty());
  const auto& fields = named_fields(s.fields);
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0].name, "name");
  EXPECT_EQ(fields[0].field.doc, " The name.");
  EXPECT_EQ(*fields[0].field.type, Box<TypeDesc>(text()));
  EXPECT_FALSE(fields[0].field.optional);
  EXPECT_TRUE(fields[0].field.attributes.empty());
  EXPECT_EQ(*fields[1].field.type, Box<TypeDesc>(nullable(text())));
  EXPECT_EQ(*fields[2].field.type, Box<TypeDesc>(primitive(Primitive::boolean)));
  EXPECT_EQ(fields[2].field.attributes, (Attributes{{"default", true}}));
  EXPECT_EQ(*fields[3].field.type, Box<TypeDesc>(list(text())));
  EXPECT_EQ(*fields[4].field.type, Box<TypeDesc>(primitive(Primitive::u32)));
  EXPECT_EQ(*fields[5].field.type, Box<TypeDesc>(nullable(primitive(Primitive::u32))));
  // The standard text and list types are registered without a definition.
  ASSERT_NE(c.find(kTextPath), nullptr);
  EXPECT_FALSE(c.find(kTextPath)->definition);
  EXPECT_EQ(c.find(kListPath)->generics.size(), 1u);
}

TEST(RecordDescription, RenameRulesKeepDeclaredNames) {
  TypeCollection c;
  describe<Prefs>(c);
  const StructType& s = struct_of(*c.find("veltrix::record::fixtures::Prefs"));
  EXPECT_EQ(s.attributes, (Attributes{{"rename_write", std::string("camelCase")},
                                      {"rename_read", std::string("camelCase")}}));
  const auto& fields = named_fields(s.fields);
  EXPECT_EQ(fields[0].name, "last_navigated");
  EXPECT_EQ(*fields[1].field.type, Box<TypeDesc>(primitive(Primitive::f64)));
  const auto& map = std::get<ReferenceType>((**fields[2].field.type).kind);
  EXPECT_EQ(map.path, kMapPath);
  EXPECT_EQ(std::get<MapType>((*map.definition)->kind).value, Box<TypeDesc>(primitive(Primitive::u8)));
}

TEST(RecordDescription, UnionsAndClosedSets) {
  TypeCollection c;
  describe<Canvas>(c);
  const EnumType& shape = enum_of(*c.find("veltrix::record::fixtures::Shape"));
  EXPECT_EQ(shape.attributes, (Attributes{{"rename_write", std::string("snake_case")},
                                          {"rename_read", std::string("snake_case")},
                                          {"tag", std::string("kind")}}));
  ASSERT_EQ(shape.variants.size(), 3u);
  EXPECT_EQ(shape.variants[0].name, "Circle");
  EXPECT_EQ(shape.variants[0].variant.doc, " Round.");
  EXPECT_EQ(named_fields(shape.variants[0].variant.fields)[0].name, "radius");
  EXPECT_EQ(shape.variants[1].variant.fields, FieldsShape(UnitShape{}));
  const auto& label = named_fields(shape.variants[2].variant.fields);
  EXPECT_EQ(*label[1].field.type, Box<TypeDesc>(by_name("veltrix::record::fixtures::Color")));
  EXPECT_EQ(label[2].field.attributes, (Attributes{{"default", true}}));

  const EnumType& color = enum_of(*c.find("veltrix::record::fixtures::Color"));
  EXPECT_FALSE(color.attributes.contains("tag"));
  EXPECT_EQ(color.variants[1].name, "DarkBlue");
  EXPECT_EQ(color.variants[0].variant.doc, " Red.");

  const auto& canvas = named_fields(struct_of(*c.find("veltrix::record::fixtures::Canvas")).fields);
  EXPECT_EQ(canvas[2].field.attributes, (Attributes{{"default", true}, {"skip_if", std::string("is_none")}}));
  EXPECT_FALSE(canvas[3].field.type);
  EXPECT_EQ(canvas[3].field.attributes, (Attributes{{"skip_write", true}, {"skip_read", true}}));
}

TEST(RecordDescription, RegisteredOnceReferredByName) {
  TypeCollection c;
  TypeDesc first = describe<Canvas>(c);
  const std::size_t size = c.size();
  const NamedType before = *c.find("veltrix::record::fixtures::Shape");
  EXPECT_EQ(describe<Canvas>(c), first);
  EXPECT_EQ(describe<Shape>(c), by_name("veltrix::record::fixtures::Shape"));
  EXPECT_EQ(c.size(), size);
  EXPECT_EQ(*c.find("veltrix::record::fixtures::Shape"), before);
}

TEST(RecordDescription, RecursiveRecordRefersToItself) {
  TypeCollection c;
  describe<Node>(c);
  const auto& fields = named_fields(struct_of(*c.find("veltrix::record::fixtures::Node")).fields);
  EXPECT_EQ(*fields[1].field.type, Box<TypeDesc>(list(by_name("veltrix::record::fixtures::Node"))));
}

TEST(RecordDescription, ResultFormOfCommands) {
  TypeCollection c;
  TypeDesc r = describe_result<Sample>(c);
  const auto& ref = std::get<ReferenceType>(r.kind);
  EXPECT_EQ(ref.path, kResultPath);
  EXPECT_FALSE(ref.is_inline);
  EXPECT_FALSE(ref.definition);
  ASSERT_EQ(ref.args.size(), 2u);
  EXPECT_EQ(ref.args[0].name, "T");
  EXPECT_EQ(*ref.args[0].type, by_name("veltrix::record::fixtures::Sample"));
  EXPECT_EQ(ref.args[1].name, "E");
  EXPECT_EQ(*ref.args[1].type, text());

  const NamedType* result = c.find(kResultPath);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->name, "Result");
  EXPECT_EQ(result->module_path, kStandardModule);
  EXPECT_TRUE(result->doc.empty());
  ASSERT_EQ(result->generics.size(), 2u);
  EXPECT_EQ(result->generics[0].name, "T");
  EXPECT_EQ(result->generics[1].name, "E");
  EXPECT_EQ(*result->definition, result_definition(TypeDesc{GenericType{"T"}}, TypeDesc{GenericType{"E"}}));
  const auto& ok_err = named_fields(struct_of(*result).fields);
  EXPECT_EQ(ok_err[0].name, "ok");
  EXPECT_EQ(ok_err[1].name, "err");
  EXPECT_TRUE(ok_err[0].field.attributes.empty());
  EXPECT_TRUE(struct_of(*result).attributes.empty());

  // Every pair shares the one Result; nothing and lists are described in place.
  const std::size_t size = c.size();
  TypeDesc none = describe_result<std::monostate>(c);
  EXPECT_EQ(*std::get<ReferenceType>(none.kind).args[0].type, nothing());
  TypeDesc many = describe_result<std::vector<Sample>>(c);
  EXPECT_EQ(*std::get<ReferenceType>(many.kind).args[0].type, list(by_name("veltrix::record::fixtures::Sample")));
  EXPECT_EQ(c.size(), size);
  EXPECT_EQ(describe_result<Sample>(c), r);
}

TEST(RecordDescription, AttributeSettersReplace) {
  Attributes a;
  insert_text_attribute(a, attribute::tag, "kind");
  insert_text_attribute(a, attribute::tag, "status");
  insert_bool_attribute(a, attribute::default_value, true);
  EXPECT_EQ(a, (Attributes{{"tag", std::string("status")}, {"default", true}}));
}

}  // namespace
}  // namespace veltrix::record
