// The records of the root side files: the memory entries of `save_memory_meta`
// decoded from its argument, the wire forms of the reads and of the save outcomes,
// and the typed descriptions of the five records.
#include "app/ipc/dto/root_sidecars.hpp"

#include <gtest/gtest.h>

#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace testing;
using root_sidecars::CategoriesDto;
using root_sidecars::CategoryEntryDto;
using root_sidecars::MemoryMetaDto;
using root_sidecars::MemoryMetaEntryDto;
using root_sidecars::SaveCategoriesOutcome;
using root_sidecars::SaveMemoryMetaOutcome;
using Entries = std::vector<MemoryMetaEntryDto>;

// Pins which entry shapes decode and which message each bad one gives. `category` may be absent or
// null, and an unlisted key such as `color` is ignored; the other four members are required and
// reported missing in field order, so `{"context":"t","subpath":"","draft":true}` names
// `featured`. An entry may also be an array of exactly five values in the order context, subpath,
// category, featured, draft: four values give "invalid length 4", and six give "invalid length 6"
// with a different ending.
TEST(MemoryMetaEntriesDecode, FailureTable) {
  struct Row {
    // A view is enough here, as the inputs are string literals.
    std::string_view json;
    std::string message;  // empty: decodes
  };
  for (const Row& row : std::initializer_list<Row>{
           {R"([])", ""},
           {R"([{"context":"t","subpath":"","featured":false,"draft":false}])", ""},
           {R"([{"context":"t","subpath":"","category":null,"featured":false,"draft":false,"color":1}])", ""},
           {R"([["t","",null,false,true]])", ""},
           {R"([{}])", "missing field `context`"},
           {R"([{"context":"t"}])", "missing field `subpath`"},
           {R"([{"context":"t","subpath":""}])", "missing field `featured`"},
           {R"([{"context":"t","subpath":"","draft":true}])", "missing field `featured`"},
           {R"([{"context":"t","subpath":"","featured":true}])", "missing field `draft`"},
           {R"([{"context":5,"subpath":"","featured":false,"draft":false}])", "invalid type: integer `5`, expected a string"},
           {R"([{"context":"t","subpath":"","category":3,"featured":false,"draft":false}])",
            "invalid type: integer `3`, expected a string"},
           {R"([{"context":"t","subpath":"","featured":"no","draft":false}])",
            "invalid type: string \"no\", expected a boolean"},
           {R"([["t","",null,false]])", "invalid length 4, expected struct MemoryMetaEntryDto with 5 elements"},
           {R"([["t","",null,false,true,1]])", "invalid length 6, expected fewer elements in array"},
           {R"([7])", "invalid type: integer `7`, expected struct MemoryMetaEntryDto"},
           {R"(null)", "invalid type: null, expected a sequence"},
       }) {
    SCOPED_TRACE(row.json);
    // A row without a message expects an empty reply, which is how argument_reply shows success.
    // The prefix is added only for failures, so the rows hold just the part that differs.
    const std::string expected =
        row.message.empty() ? "" : "invalid args `entries` for command `save_memory_meta`: " + row.message;
    EXPECT_EQ(argument_reply<Entries>("save_memory_meta", "entries", row.json), expected);
  }
}

// Decodes the three accepted ways of giving a category in one sequence: left out, null, and by
// position in an array entry, where "ops" stands third. Object and array entries may be mixed, and
// the order of the input is kept.
TEST(MemoryMetaEntriesDecode, AMissingOrNullCategoryIsNone) {
  auto entries = record::decode_argument<Entries>(
      "save_memory_meta", "entries",
      arguments_with("entries", R"([{"context":"t","subpath":"a","featured":true,"draft":false},
                                    {"context":"t","subpath":"","category":null,"featured":false,"draft":true},
                                    ["global","","ops",false,false]])"));
  // Stops the test on failure, since the next check dereferences the result.
  ASSERT_TRUE(entries) << entries.error();
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(*entries, (Entries{{"t", "a", std::nullopt, true, false},
                               {"t", "", std::nullopt, false, true},
                               {"global", "", "ops", false, false}}));
}

// Key order is part of what is checked, because whole texts are compared. Empty optionals are
// written as null, not dropped: a default CategoriesDto still shows all four keys, with `exists`
// false.
TEST(RootSidecarTexts, WrittenInFieldOrder) {
  EXPECT_EQ(record::to_json_text(CategoriesDto{}), R"({"entries":[],"exists":false,"parse_error":null,"hash":null})");
  // Entries and a parse error can stand in one record; writing one does not suppress the other.
  // The kind inside an entry is written as the lower-case text "flow".
  EXPECT_EQ(record::to_json_text(CategoriesDto{{CategoryEntryDto{ArtifactKindDto::Flow, "a", "A", "", false}},
                                               true,
                                               "YAML error: x",
                                               "h"}),
            R"({"entries":[{"kind":"flow","key":"a","label":"A","description":"","draft":false}],"exists":true,)"
            R"("parse_error":"YAML error: x","hash":"h"})");
  EXPECT_EQ(record::to_json_text(MemoryMetaDto{{MemoryMetaEntryDto{"t", "", std::nullopt, true, false}}, true,
                                               std::nullopt, "h"}),
            R"({"entries":[{"context":"t","subpath":"","category":null,"featured":true,"draft":false}],)"
            R"("exists":true,"parse_error":null,"hash":"h"})");
  // Save outcomes are tagged with `status`, and the tag comes first. DiskConflict has no members,
  // so its text is the tag alone.
  EXPECT_EQ(record::to_json_text(SaveCategoriesOutcome{SaveCategoriesOutcome::Saved{"h"}}),
            R"({"status":"saved","hash":"h"})");
  EXPECT_EQ(record::to_json_text(SaveCategoriesOutcome{SaveCategoriesOutcome::DiskConflict{}}),
            R"({"status":"disk_conflict"})");
  EXPECT_EQ(record::to_json_text(SaveCategoriesOutcome{SaveCategoriesOutcome::RepoMissing{"m"}}),
            R"({"status":"repo_missing","message":"m"})");
  // The memory outcome is a type of its own, so its three texts are checked separately although
  // they equal those of the categories outcome.
  EXPECT_EQ(record::to_json_text(SaveMemoryMetaOutcome{SaveMemoryMetaOutcome::Saved{"h"}}),
            R"({"status":"saved","hash":"h"})");
  EXPECT_EQ(record::to_json_text(SaveMemoryMetaOutcome{SaveMemoryMetaOutcome::DiskConflict{}}),
            R"({"status":"disk_conflict"})");
  EXPECT_EQ(record::to_json_text(SaveMemoryMetaOutcome{SaveMemoryMetaOutcome::RepoMissing{"m"}}),
            R"({"status":"repo_missing","message":"m"})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
