// The typed descriptions of the root side files' four commands in the application's table and of the records
// they carry: argument names and types, results, modes, and each record's fields,
// tag and variants.
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/ipc/dto/dto_test_support.hpp"
#include "app/ipc/dto/root_sidecars.hpp"

namespace veltrix_lib::testing {
namespace {

using namespace veltrix::record;
using ipc::dto::testing::by_name;
using ipc::dto::testing::list_desc;
using ipc::dto::testing::text_desc;
namespace sidecars = ipc::dto::root_sidecars;

// Types are registered under their full module path, so path("CategoriesDto") gives
// `veltrix_lib::ipc::dto::root_sidecars::CategoriesDto`. The lookups and the expected references
// below use the same form.
const std::string kModule = "veltrix_lib::ipc::dto::root_sidecars";
std::string path(std::string_view name) { return kModule + "::" + std::string(name); }

// Asks the row to describe itself and passes the collection along, so that types can be registered
// in it on the way.
ipc::CommandDescription described(TypeCollection& c, std::string_view name) {
  const ipc::CommandEntry* entry = ipc::command_table().find(name);
  // An exception, since ASSERT cannot be used in a function that returns a value; the test
  // framework reports it as a failure of the test.
  if (!entry) throw std::logic_error("no row " + std::string(name));
  return entry->describe(c, *entry);
}

// The reference comes from a lookup in the collection, so it must not be used after the collection
// is gone.
const NamedType& registered(const TypeCollection& c, std::string_view name) {
  const NamedType* found = c.find(path(name));
  if (!found) throw std::logic_error("not registered: " + std::string(name));
  return *found;
}

// Field names and types in order; no field is optional.
void expect_fields(const FieldsShape& shape, const std::vector<std::pair<std::string, TypeDesc>>& rows) {
  // Works for shapes with named fields. For another shape, such as that of a variant without data,
  // `std::get` throws and the test fails.
  const auto& fields = std::get<std::vector<NamedField>>(shape);
  // An ASSERT, because the loop indexes both lists with the same counter and would run past the
  // shorter one.
  ASSERT_EQ(fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(fields[i].name, rows[i].first);
    EXPECT_EQ(**fields[i].field.type, rows[i].second);
    EXPECT_FALSE(fields[i].field.optional);
    // The wording is left open, but a field without a description fails.
    EXPECT_FALSE(fields[i].field.doc.empty());
  }
}

// Compares each row of the application's table with what its command is meant to offer. The
// expected results are built from the C++ types, so a command that returns another record shows up
// here.
TEST(SideFileCommandRows, ModesArgumentsAndResults) {
  // One collection serves the expected and the actual descriptions, so both sides refer to the
  // same registered types.
  TypeCollection c;
  struct Row {
    std::string_view name;
    bool is_async;
    std::vector<std::string> arguments;
    TypeDesc result;
  };
  // The hash can be null, which stands for a file that did not exist at the last read.
  const TypeDesc hash = nullable(text_desc());
  const std::vector<Row> rows = {
      {"categories_registry", false, {}, describe_result<sidecars::CategoriesDto, std::string>(c)},
      {"save_categories_registry", false, {"entries", "expected_hash"},
       describe_result<sidecars::SaveCategoriesOutcome, std::string>(c)},
      {"memory_meta", false, {}, describe_result<sidecars::MemoryMetaDto, std::string>(c)},
      {"save_memory_meta", true, {"entries", "expected_hash"},
       describe_result<sidecars::SaveMemoryMetaOutcome, std::string>(c)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const ipc::CommandEntry* entry = ipc::command_table().find(rows[i].name);
    ASSERT_TRUE(entry);
    // All four need the repository, the reads included, so they are refused alike while it is not
    // available.
    EXPECT_EQ(entry->admission, ipc::Admission::repository);
    const ipc::CommandDescription d = described(c, rows[i].name);
    EXPECT_EQ(d.is_async, rows[i].is_async);
    // Checked before the loop below, which uses the expected list's index on the actual one.
    ASSERT_EQ(d.arguments.size(), rows[i].arguments.size());
    for (std::size_t a = 0; a < d.arguments.size(); ++a) EXPECT_EQ(d.arguments[a].first, rows[i].arguments[a]);
    EXPECT_EQ(d.result, rows[i].result);
    // The descriptions keep the leading space that their lines have in the table, and a text
    // without it fails.
    EXPECT_TRUE(d.doc.starts_with(" ")) << d.doc;
  }
  // The entries are a list that refers to the record by its name; the fields themselves are not
  // repeated in the argument.
  EXPECT_EQ(described(c, "save_categories_registry").arguments[0].second,
            list_desc(by_name(path("CategoryEntryDto"))));
  EXPECT_EQ(described(c, "save_memory_meta").arguments[0].second, list_desc(by_name(path("MemoryMetaEntryDto"))));
  EXPECT_EQ(described(c, "save_memory_meta").arguments[1].second, hash);
  EXPECT_EQ(described(c, "save_categories_registry").arguments[1].second, hash);
}

// The two files are read through records of the same form, so one loop checks both and just the
// type of the entries differs.
TEST(SideFileRecordDescriptions, ReadsAndEntries) {
  TypeCollection c;
  // Describing the outer record also registers the entry record that it refers to, which is why
  // MemoryMetaEntryDto can be looked up below without a call of its own.
  describe<sidecars::CategoriesDto>(c);
  describe<sidecars::MemoryMetaDto>(c);
  const TypeDesc boolean = primitive(Primitive::boolean);
  const TypeDesc nullable_text = nullable(text_desc());
  for (auto [name, entry] : {std::pair{"CategoriesDto", "CategoryEntryDto"}, {"MemoryMetaDto", "MemoryMetaEntryDto"}}) {
    SCOPED_TRACE(name);
    const NamedType& read = registered(c, name);
    EXPECT_EQ(read.module_path, kModule);
    EXPECT_FALSE(read.doc.empty());
    const auto& shape = std::get<StructType>(read.definition->kind);
    // No attributes, so the fields keep their names on the wire and there is no tag, in contrast
    // to the outcomes.
    EXPECT_TRUE(shape.attributes.empty());
    // A file that does not exist or does not parse still gives a full record: `exists` and the
    // nullable `parse_error` and `hash` tell the cases apart.
    expect_fields(shape.fields, {{"entries", list_desc(by_name(path(entry)))},
                                 {"exists", boolean},
                                 {"parse_error", nullable_text},
                                 {"hash", nullable_text}});
  }
  const NamedType& entry = registered(c, "MemoryMetaEntryDto");
  EXPECT_EQ(entry.module_path, kModule);
  // Of a memory's entry just the category may be null; the two flags are plain booleans and so
  // have a value in each entry.
  expect_fields(std::get<StructType>(entry.definition->kind).fields, {{"context", text_desc()},
                                                                       {"subpath", text_desc()},
                                                                       {"category", nullable_text},
                                                                       {"featured", boolean},
                                                                       {"draft", boolean}});
}

TEST(SideFileRecordDescriptions, OutcomesAreTaggedByStatus) {
  TypeCollection c;
  describe<sidecars::SaveCategoriesOutcome>(c);
  describe<sidecars::SaveMemoryMetaOutcome>(c);
  // The variant names become snake case and go into the field `status`. A save that returns hash h
  // is thus {"status":"saved","hash":h}, and RepoMissing becomes "repo_missing".
  const Attributes tagged{{"rename_write", std::string("snake_case")},
                          {"rename_read", std::string("snake_case")},
                          {"tag", std::string("status")}};
  for (std::string_view name : {"SaveCategoriesOutcome", "SaveMemoryMetaOutcome"}) {
    SCOPED_TRACE(name);
    const NamedType& outcome = registered(c, name);
    EXPECT_EQ(outcome.module_path, kModule);
    EXPECT_FALSE(outcome.doc.empty());
    const EnumType& e = std::get<EnumType>(outcome.definition->kind);
    EXPECT_EQ(e.attributes, tagged);
    // Three variants exactly, so a new outcome must be added here too; the indexes below rely on
    // this count.
    ASSERT_EQ(e.variants.size(), 3u);
    EXPECT_EQ(e.variants[0].name, "Saved");
    // The hash of a successful save has the type text and not nullable text, as there is a file
    // after a save.
    expect_fields(e.variants[0].variant.fields, {{"hash", text_desc()}});
    EXPECT_EQ(e.variants[1].name, "DiskConflict");
    // A conflict carries no data, neither the disk's text nor its hash. A caller that wants to go
    // on has to read the file again.
    EXPECT_EQ(e.variants[1].variant.fields, FieldsShape(UnitShape{}));
    EXPECT_FALSE(e.variants[1].variant.doc.empty());
    EXPECT_EQ(e.variants[2].name, "RepoMissing");
    expect_fields(e.variants[2].variant.fields, {{"message", text_desc()}});
  }
}

}  // namespace
}  // namespace veltrix_lib::testing
