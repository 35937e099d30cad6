/*
 * Compares the type descriptions of the artifact records with expectations written out by hand:
 * names, module paths, documentation, attributes, variants and fields. Each test starts with an
 * empty `TypeCollection`, lets `describe` or `describe_result` fill it, then looks a type up by
 * its full path. What `describe` returns is a reference to the type, while the definition lives in
 * the collection, so the two are checked separately. The small builders below make the expected
 * references without calling `describe`, which keeps the expectation independent of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "app/ipc/dto/artifacts.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;

// These paths serve both as lookup keys in the collection and as the names inside expected
// references. They contain the `artifacts` module, which the C++ namespace does not have.
constexpr std::string_view kIdPath = "veltrix_lib::ipc::dto::artifacts::ArtifactIdDto";
constexpr std::string_view kScopePath = "veltrix_lib::ipc::dto::artifacts::ContextScopeDto";
constexpr std::string_view kKindPath = "veltrix_lib::ipc::dto::artifacts::ArtifactKindDto";

// A reference by path alone: no generic arguments and no nested type, so a reader has to look up
// the definition.
TypeDesc by_name(std::string_view path) {
  return TypeDesc{ReferenceType{std::string(path), {}, false, std::nullopt}};
}

// Unlike `by_name`, a text reference carries its meaning along, as a nested primitive string.
TypeDesc text() {
  return TypeDesc{ReferenceType{std::string(kTextPath), {}, true, Box<TypeDesc>(primitive(Primitive::string))}};
}

// The element type appears twice, once as the generic argument `T` and once inside the nested list
// type. Both have to name the identity for the comparison to hold.
TypeDesc list_of_ids() {
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(by_name(kIdPath))});
  return TypeDesc{ReferenceType{std::string(kListPath), std::move(args), true,
                                Box<TypeDesc>(TypeDesc{ListType{Box<TypeDesc>(by_name(kIdPath)), std::nullopt, false}})}};
}

// Takes only the success type, because the error side is text in every result this file expects.
// The reference has no nested type; its expansion is what `result_definition` gives in the last
// test.
TypeDesc result(TypeDesc ok) {
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(std::move(ok))});
  args.push_back(GenericArg{"E", Box<TypeDesc>(text())});
  return TypeDesc{ReferenceType{std::string(kResultPath), std::move(args), false, std::nullopt}};
}

// Writing and reading use the same renaming, and the tag makes a variant `Content` travel as an
// object with "kind":"content". The variant names in the rows below keep their declared spelling.
const Attributes kSnakeTaggedByKind{{"rename_write", std::string("snake_case")},
                                    {"rename_read", std::string("snake_case")},
                                    {"tag", std::string("kind")}};

struct FieldRow {
  std::string_view name;
  TypeDesc type;
  std::string_view doc;
};

struct VariantRow {
  std::string_view name;
  std::string_view doc;
  std::vector<FieldRow> fields;  // none: a unit variant
};

// Compares variants and fields in order, by index. A fatal check leaves only this helper, so the
// calling test carries on after it.
void expect_variants(const EnumType& e, const std::vector<VariantRow>& rows) {
  ASSERT_EQ(e.variants.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const NamedVariant& v = e.variants[i];
    EXPECT_EQ(v.name, rows[i].name);
    EXPECT_EQ(v.variant.doc, rows[i].doc);
    EXPECT_FALSE(v.variant.skip);
    // A row without fields demands the unit shape. A variant that has a list of named fields with
    // nothing in it would not pass.
    if (rows[i].fields.empty()) {
      EXPECT_EQ(v.variant.fields, FieldsShape(UnitShape{}));
      continue;
    }
    // Throws if the variant has unnamed fields or none, which the rows with fields rule out.
    const auto& fields = std::get<std::vector<NamedField>>(v.variant.fields);
    ASSERT_EQ(fields.size(), rows[i].fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
      EXPECT_EQ(fields[f].name, rows[i].fields[f].name);
      EXPECT_EQ(fields[f].field.doc, rows[i].fields[f].doc);
      EXPECT_EQ(**fields[f].field.type, rows[i].fields[f].type);
      // None of the fields in these records may be optional or carry attributes of its own.
      EXPECT_FALSE(fields[f].field.optional);
      EXPECT_TRUE(fields[f].field.attributes.empty());
    }
  }
}

// Besides the documentation, the order of the variants is worth keeping: in stored records a
// number may stand for the variant, counted from 0, so `Skill` is 4 and `Memory` is 7. Moving a
// variant would change what such a number means.
TEST(ArtifactDescriptions, ArtifactIdDto) {
  TypeCollection c;
  EXPECT_EQ(describe<ArtifactIdDto>(c), by_name(kIdPath));
  const NamedType* t = c.find(kIdPath);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "ArtifactIdDto");
  EXPECT_EQ(t->module_path, "veltrix_lib::ipc::dto::artifacts");
  EXPECT_EQ(t->doc,
            " An artifact's identity — mirrors `model::ArtifactId`. One id type is used\n"
            " everywhere: command arguments, summaries, and watcher events.");
  EXPECT_TRUE(t->generics.empty());
  const EnumType& e = std::get<EnumType>(t->definition->kind);
  EXPECT_EQ(e.attributes, kSnakeTaggedByKind);
  // The scope is expected as a reference, not expanded in place.
  const TypeDesc scope = by_name(kScopePath);
  expect_variants(e, {
      {"Content", " A `content` artifact.", {{"slug", text(), " The content slug."}}},
      {"Prompt", " A `prompt` artifact.", {{"slug", text(), " The prompt slug."}}},
      {"Flow", " A `flow` artifact.", {{"slug", text(), " The flow slug."}}},
      {"Context", " A `context` artifact.", {{"slug", text(), " The context slug."}}},
      {"Skill", " A `skill` artifact.",
       {{"context", scope, " The skill's deployment context."}, {"slug", text(), " The skill slug (its folder name)."}}},
      {"Command", " A `command` artifact.",
       {{"context", scope, " The command's deployment context."},
        {"slug", text(), " The command slug (its filename stem)."}}},
      {"Agent", " An `agent` artifact.",
       {{"context", scope, " The agent's deployment context."}, {"slug", text(), " The agent slug (its filename stem)."}}},
      {"Memory", " A `memory` artifact, identified by sub-path (empty = the root memory).",
       {{"context", scope, " The memory's deployment context."},
        {"subpath", text(), " The sub-path under `memories/` (empty for the root memory)."}}},
  });
  // Referring to the scope registered it.
  EXPECT_NE(c.find(kScopePath), nullptr);
}

TEST(ArtifactDescriptions, ContextScopeDto) {
  TypeCollection c;
  // Called for its effect on the collection; the returned reference is not needed here.
  describe<ContextScopeDto>(c);
  const NamedType* t = c.find(kScopePath);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "ContextScopeDto");
  EXPECT_EQ(t->doc,
            " The deployment context of a deployable artifact — mirrors\n"
            " `model::context_scope::Context`.");
  const EnumType& e = std::get<EnumType>(t->definition->kind);
  EXPECT_EQ(e.attributes, kSnakeTaggedByKind);
  // `Global` has no fields and so takes the unit branch of `expect_variants`, while `Named`
  // carries its slug.
  expect_variants(e, {{"Global", " The built-in `global` context.", {}},
                      {"Named", " A named context, carrying the context slug.", {{"slug", text(), " The context slug."}}}});
}

TEST(ArtifactDescriptions, ArtifactKindDtoHasNoTag) {
  TypeCollection c;
  describe<ArtifactKindDto>(c);
  const NamedType* t = c.find(kKindPath);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc,
            " The flat artifact kind — for sidebar grouping without destructuring an id.\n"
            " `Deserialize` because `CategoryEntryDto` (a `save_categories_registry`\n"
            " argument) carries it inbound too.");
  const EnumType& e = std::get<EnumType>(t->definition->kind);
  // With no tag among the attributes, a kind travels as a bare name such as "skill", not as an
  // object.
  EXPECT_EQ(e.attributes, (Attributes{{"rename_write", std::string("snake_case")},
                                      {"rename_read", std::string("snake_case")}}));
  expect_variants(e, {{"Content", "", {}}, {"Prompt", "", {}}, {"Flow", "", {}}, {"Context", "", {}},
                      {"Skill", "", {}}, {"Command", "", {}}, {"Agent", "", {}}, {"Memory", "", {}}});
}

TEST(ArtifactDescriptions, CommandResultsCarryingIdentities) {
  TypeCollection c;
  // create_artifact
  EXPECT_EQ(describe_result<ArtifactIdDto>(c), result(by_name(kIdPath)));
  // dependency_closure, list_publishable_ids, pr_legacy_memories_on_main
  EXPECT_EQ(describe<std::vector<ArtifactIdDto>>(c), list_of_ids());
  // Describing with the success type alone gives an error side of text, as `result` expects.
  EXPECT_EQ(describe_result<std::vector<ArtifactIdDto>>(c), result(list_of_ids()));
  // Describing a result also registers the generic result type itself, under its own path.
  const NamedType* r = c.find(kResultPath);
  ASSERT_NE(r, nullptr);
  // The concrete definition of a pair is Result's with its parameters replaced.
  EXPECT_EQ(result_definition(list_of_ids(), text()),
            (TypeDesc{StructType{FieldsShape(std::vector<NamedField>{
                                     NamedField{"ok", FieldDesc{Box<TypeDesc>(list_of_ids()), "", false, {}}},
                                     NamedField{"err", FieldDesc{Box<TypeDesc>(text()), "", false, {}}}}),
                                 {}}}));
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
