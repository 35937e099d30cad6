// The origins and target-candidate records: their wire forms, the pull-request row read
// back, and the typed descriptions of the eleven records and of the six origins rows of
// the command table.
#include "app/ipc/dto/origins.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/ipc/dto/target_candidates.hpp"
#include "core/json/writer.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;
using namespace context_sidecars;
using data_folder::ScanCandidatesDto;
using data_folder::TargetCandidateDto;
using data_folder::TargetPathValidationDto;

const std::string kSidecars = "veltrix_lib::ipc::dto::context_sidecars";
const std::string kDataFolder = "veltrix_lib::ipc::dto::data_folder";
// `sidecar` and `folder` turn a bare type name into the full path under which the collection files
// it; the records tested here are spread over these two modules.
std::string sidecar(std::string_view name) { return kSidecars + "::" + std::string(name); }
std::string folder(std::string_view name) { return kDataFolder + "::" + std::string(name); }

// Shared by the save outcome and the path validation. It says that variant names become snake case
// in both directions and that the name is stored under the key `status`, next to the variant's own
// members.
const Attributes kTagged{{"rename_write", std::string("snake_case")},
                         {"rename_read", std::string("snake_case")},
                         {"tag", std::string("status")}};

TypeDesc nullable_text() { return nullable(text_desc()); }
TypeDesc boolean() { return primitive(Primitive::boolean); }
TypeDesc texts() { return list_desc(text_desc()); }

// The check is an `EXPECT` because the fatal assertions of GoogleTest need a function returning
// void. When the name is absent the function still has to return a reference, so it uses a static
// empty entry that outlives the call.
const NamedType& registered(const TypeCollection& c, const std::string& full_path) {
  const NamedType* t = c.find(full_path);
  EXPECT_NE(t, nullptr) << full_path;
  static const NamedType none;
  return t ? *t : none;
}

// Values are written in declaration order and an absent one appears as null, so a reader can count
// on the same keys for a given record or variant.
TEST(OriginsRecords, WireForms) {
  EXPECT_EQ(to_json_text(ContextOriginsFileDto{}),
            R"({"origin_urls":[],"exists":false,"parse_error":null,"hash":null})");
  using S = SaveContextOriginsOutcome;
  // `Saved` without a hash still writes the key as null. `DiskConflict` has no members and shrinks
  // to the status alone.
  EXPECT_EQ(to_json_text(S{S::Saved{}}), R"({"status":"saved","hash":null})");
  EXPECT_EQ(to_json_text(S{S::Saved{"ab"}}), R"({"status":"saved","hash":"ab"})");
  EXPECT_EQ(to_json_text(S{S::RepoMissing{"m"}}), R"({"status":"repo_missing","message":"m"})");
  EXPECT_EQ(to_json_text(S{S::DiskConflict{}}), R"({"status":"disk_conflict"})");
  EXPECT_EQ(to_json_text(S{S::Conflict{"u", "o"}}), R"({"status":"conflict","url":"u","owning_context":"o"})");
  EXPECT_EQ(to_json_text(S{S::Invalid{{"e"}}}), R"({"status":"invalid","errors":["e"]})");
  // The three empty braces stand for an empty list and two absent values, which come out as `[]`,
  // null and null.
  EXPECT_EQ(to_json_text(ContextOriginsSummaryDto{"a", "A", {}, {}, {}}),
            R"({"context_slug":"a","title":"A","origin_urls":[],"parse_error":null,"collision_with":null})");
  EXPECT_EQ(to_json_text(KnownOrigin{{}, "u", "l"}), R"({"context_slug":null,"origin_url":"u","label":"l"})");
  EXPECT_EQ(to_json_text(FolderOriginDto{"r", "n", true, {}}),
            R"({"raw":"r","normalized":"n","had_credentials":true,"already_registered_in":null})");
  EXPECT_EQ(to_json_text(NormalizeOriginPreviewDto{"n", false}), R"({"normalized":"n","had_credentials":false})");
  // Exercises the nested enumeration and the optional count with values present: `Delete` is
  // written as `delete` and the count as a plain 3. The keys match the member names because these
  // records carry no renaming.
  EXPECT_EQ(to_json_text(OriginsPrStatusDto{"a", "contexts/a/origins.yaml", true, RegistryOpDto::Delete, false, 3}),
            R"({"context":"a","relative_path":"contexts/a/origins.yaml","divergent_from_main":true,)"
            R"("operation":"delete","blocked_invalid":false,"in_pr":3})");

  // The pull-request row: declaration order as a result, key order as a value, and read back.
  const PrOriginsFileDto row{"a", "ff", true};
  EXPECT_EQ(to_json_text(row), R"({"context":"a","last_pushed_sha":"ff","has_pending_update":true})");
  // Only the last two keys trade places between the two forms: `has_pending_update` sorts before
  // `last_pushed_sha` but is declared after it.
  EXPECT_EQ(veltrix::json::write_compact(to_value(row)),
            R"({"context":"a","has_pending_update":true,"last_pushed_sha":"ff"})");
  // The keys are given in neither the declared nor the sorted order, so this passes only if
  // reading goes by name and not by position.
  auto decoded = decode<PrOriginsFileDto>(parsed(R"({"has_pending_update":true,"last_pushed_sha":"ff","context":"a"})"));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, row);

  using V = TargetPathValidationDto;
  EXPECT_EQ(to_json_text(ScanCandidatesDto{}), R"({"candidates":[],"timed_out":false,"folders_scanned":0})");
  EXPECT_EQ(to_json_text(V{V::NotAGitClone{}}), R"({"status":"not_a_git_clone"})");
  EXPECT_EQ(to_json_text(V{V::NoOriginUrl{}}), R"({"status":"no_origin_url"})");
  EXPECT_EQ(to_json_text(V{V::NoOriginsRegistered{"c"}}), R"({"status":"no_origins_registered","context":"c"})");
  EXPECT_EQ(to_json_text(V{V::NoMatch{"r", "n", {"x"}}}),
            R"({"status":"no_match","origin_raw":"r","origin_normalized":"n","registered":["x"]})");
  EXPECT_EQ(to_json_text(V{V::MatchesOtherContext{"m"}}), R"({"status":"matches_other_context","matched":"m"})");
  // The candidate stays an object under its own key instead of having its members spread beside
  // `status`.
  EXPECT_EQ(to_json_text(V{V::Ok{{"c", "/p", "u"}}}),
            R"({"status":"ok","candidate":{"context_slug":"c","path":"/p","matched_url":"u"}})");
}

TEST(OriginsRecords, PlainRecordDescriptions) {
  TypeCollection c;
  // The instantiations share one function type, so their addresses can sit in a single braced
  // list. The returned references by name are dropped, since the loop is run for what it registers
  // in the collection.
  for (auto describe_one : {&describe<ContextOriginsFileDto>, &describe<ContextOriginsSummaryDto>,
                            &describe<KnownOrigin>, &describe<FolderOriginDto>, &describe<NormalizeOriginPreviewDto>,
                            &describe<PrOriginsFileDto>, &describe<OriginsPrStatusDto>}) {
    describe_one(c);
  }
  struct Row {
    std::string name;
    std::vector<FieldRow> fields;
  };
  // `operation` refers to a type of another module by its full path, whereas the other rows use
  // nothing but text, flags, numbers and lists of text. The rows are compared with the registered
  // definitions, so adding a field to one of these records means adding it here.
  const std::vector<Row> rows = {
      {"ContextOriginsFileDto",
       {{"origin_urls", texts()}, {"exists", boolean()}, {"parse_error", nullable_text()}, {"hash", nullable_text()}}},
      {"ContextOriginsSummaryDto",
       {{"context_slug", text_desc()},
        {"title", text_desc()},
        {"origin_urls", texts()},
        {"parse_error", nullable_text()},
        {"collision_with", nullable_text()}}},
      {"KnownOrigin", {{"context_slug", nullable_text()}, {"origin_url", text_desc()}, {"label", text_desc()}}},
      {"FolderOriginDto",
       {{"raw", text_desc()},
        {"normalized", text_desc()},
        {"had_credentials", boolean()},
        {"already_registered_in", nullable_text()}}},
      {"NormalizeOriginPreviewDto", {{"normalized", text_desc()}, {"had_credentials", boolean()}}},
      {"PrOriginsFileDto",
       {{"context", text_desc()}, {"last_pushed_sha", text_desc()}, {"has_pending_update", boolean()}}},
      {"OriginsPrStatusDto",
       {{"context", text_desc()},
        {"relative_path", text_desc()},
        {"divergent_from_main", boolean()},
        {"operation", nullable(by_name("veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto"))},
        {"blocked_invalid", boolean()},
        {"in_pr", nullable(primitive(Primitive::u32))}}},
  };
  // The attributes must be empty, which means that the field names below are also the keys on the
  // wire. The doc is only required to exist; its wording is free to change.
  for (const auto& [name, fields] : rows) {
    SCOPED_TRACE(name);
    const NamedType& t = registered(c, sidecar(name));
    EXPECT_EQ(t.name, name);
    EXPECT_EQ(t.module_path, kSidecars);
    EXPECT_FALSE(t.doc.empty());
    const auto& shape = std::get<StructType>(t.definition->kind);
    EXPECT_TRUE(shape.attributes.empty());
    expect_fields(shape.fields, fields);
  }
  // `RegistryOpDto` was not in the list of described types. It is found because describing
  // `OriginsPrStatusDto` also registers the type of its `operation` field.
  const NamedType& op = registered(c, "veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto");
  const auto& e = std::get<EnumType>(op.definition->kind);
  EXPECT_EQ(e.attributes, (Attributes{{"rename_write", std::string("snake_case")},
                                      {"rename_read", std::string("snake_case")}}));
  // Variants are listed by their code names; the snake-case attribute turns `Create` into the
  // `create` checked below.
  expect_variants(e, {{"Create"}, {"Update"}, {"Delete"}});
  EXPECT_EQ(to_json_text(RegistryOpDto::Create), R"("create")");
}

// `TargetCandidateDto` is not described directly either and must arrive through the two types that
// refer to it.
TEST(OriginsRecords, TargetCandidateDescriptions) {
  TypeCollection c;
  describe<ScanCandidatesDto>(c);
  describe<TargetPathValidationDto>(c);
  const NamedType& candidate = registered(c, folder("TargetCandidateDto"));
  EXPECT_EQ(candidate.module_path, kDataFolder);
  EXPECT_TRUE(std::get<StructType>(candidate.definition->kind).attributes.empty());
  expect_fields(std::get<StructType>(candidate.definition->kind).fields,
                {{"context_slug", text_desc()}, {"path", text_desc()}, {"matched_url", text_desc()}});
  // Index 0 is `context_slug`, the first field in the list above. The search looks at the doc of
  // that field, not at the doc of the record.
  EXPECT_NE(std::get<std::vector<NamedField>>(std::get<StructType>(candidate.definition->kind).fields)[0]
                .field.doc.find("\"brennick\""),
            std::string::npos);

  // The list refers to the candidate by name, so the candidate's definition exists once in the
  // collection and is not copied into the scan record.
  const NamedType& scan = registered(c, folder("ScanCandidatesDto"));
  expect_fields(std::get<StructType>(scan.definition->kind).fields,
                {{"candidates", list_desc(by_name(folder("TargetCandidateDto")))},
                 {"timed_out", boolean()},
                 {"folders_scanned", primitive(Primitive::u32)}});

  const NamedType& validation = registered(c, folder("TargetPathValidationDto"));
  EXPECT_FALSE(validation.doc.empty());
  const auto& e = std::get<EnumType>(validation.definition->kind);
  EXPECT_EQ(e.attributes, kTagged);
  // `Ok` is declared first and carries a reference to the candidate record; the variants without
  // members are listed by name alone. The texts checked in the wire test follow from these names
  // and `kTagged`, for example `NotAGitClone` gives `not_a_git_clone`.
  expect_variants(e, {{"Ok", "*", {{"candidate", by_name(folder("TargetCandidateDto"))}}},
                      {"NotADirectory"},
                      {"NotAGitClone"},
                      {"NoOriginUrl"},
                      {"NoOriginsRegistered", "*", {{"context", text_desc()}}},
                      {"NoMatch",
                       "*",
                       {{"origin_raw", text_desc()}, {"origin_normalized", text_desc()}, {"registered", texts()}}},
                      {"MatchesOtherContext", "*", {{"matched", text_desc()}}}});
}

// Complements the wire test by fixing the types: the hash of `Saved` is nullable text, which
// allows the null seen there, while the members of `Conflict` are plain text. Unlike in the other
// tests, the doc has to match in full, leading blank included.
TEST(OriginsRecords, SaveOutcomeDescription) {
  TypeCollection c;
  describe<SaveContextOriginsOutcome>(c);
  const NamedType& t = registered(c, sidecar("SaveContextOriginsOutcome"));
  EXPECT_EQ(t.doc, " The typed outcome of `save_context_origins`.");
  const auto& e = std::get<EnumType>(t.definition->kind);
  EXPECT_EQ(e.attributes, kTagged);
  expect_variants(e, {{"Saved", "*", {{"hash", nullable_text()}}},
                      {"RepoMissing", "*", {{"message", text_desc()}}},
                      {"DiskConflict"},
                      {"Conflict", "*", {{"url", text_desc()}, {"owning_context", text_desc()}}},
                      {"Invalid", "*", {{"errors", texts()}}}});
}

TEST(OriginsCommandRows, ArgumentsAndResults) {
  TypeCollection c;
  // Looks up one row of the command table and runs its own describe function against the shared
  // collection. A missing row throws, which ends the test with the command's name in the message
  // instead of going through a null pointer.
  auto described = [&](std::string_view name) {
    const CommandEntry* entry = command_table().find(name);
    if (!entry) throw std::logic_error("no row " + std::string(name));
    return entry->describe(c, *entry);
  };
  struct Row {
    std::string_view name;
    bool is_async;
    std::vector<std::pair<std::string, TypeDesc>> arguments;
    TypeDesc result;
  };
  // `normalize_origin_preview` is the one row described with plain `describe`: its result has no
  // error side, whereas the others are wrapped as results that can fail. Argument names and order
  // are part of the comparison, so swapping two arguments of `save_context_origins` would fail
  // here. The expected results are described into the same collection that the lookup uses.
  const std::vector<Row> rows = {
      {"context_origins", false, {{"context", text_desc()}}, describe_result<ContextOriginsFileDto>(c)},
      {"save_context_origins",
       true,
       {{"context", text_desc()}, {"origin_urls", texts()}, {"expected_hash", nullable_text()}},
       describe_result<SaveContextOriginsOutcome>(c)},
      {"list_context_origins",
       true,
       {{"data_folder_path", nullable_text()}},
       describe_result<std::vector<ContextOriginsSummaryDto>>(c)},
      {"read_folder_origin",
       false,
       {{"path", text_desc()}, {"context", nullable_text()}},
       describe_result<std::optional<FolderOriginDto>>(c)},
      {"normalize_origin_preview", false, {{"url", text_desc()}}, describe<NormalizeOriginPreviewDto>(c)},
      {"origins_pr_status", true, {}, describe_result<std::vector<OriginsPrStatusDto>>(c)},
  };
  for (const auto& [name, is_async, arguments, result] : rows) {
    SCOPED_TRACE(name);
    const CommandDescription d = described(name);
    EXPECT_EQ(d.is_async, is_async);
    EXPECT_EQ(d.arguments, arguments);
    EXPECT_EQ(d.result, result);
    // Descriptions keep the blank that opens their doc text, so this check also rejects an empty
    // doc.
    EXPECT_TRUE(d.doc.starts_with(" ")) << d.doc;
  }
  // The lookup is dereferenced without a check because the loop above has already described this
  // command, and would have thrown if its row were absent.
  EXPECT_EQ(command_table().find("normalize_origin_preview")->admission, Admission::none);
  // The command's doc has to mention the `Conflict` variant by name, so renaming that variant
  // means changing the doc along with it.
  EXPECT_NE(described("save_context_origins").doc.find("`Conflict`"), std::string::npos);
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
