// The workflow-type and denylist records: their wire forms, the pull-request row read
// back, and the typed descriptions of the seven records and of the eleven command rows
// of the workflow types and the denylist.
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/origins.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "core/json/writer.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;
using namespace context_sidecars;
using root_sidecars::CategoriesRegistryStatusDto;
using root_sidecars::SaveWorkflowDenylistOutcome;
using root_sidecars::WorkflowDenylistDto;

// The two module paths keep the collection's lookup keys in one place. A named type is found under
// its module path, two colons and its name, so a record moved to another module needs a change to
// the constant its row uses.
const std::string kContext = "veltrix_lib::ipc::dto::context_sidecars";
const std::string kRoot = "veltrix_lib::ipc::dto::root_sidecars";

// These helpers build the expected descriptors, which the rows below compare by equality with what
// the records describe.
TypeDesc nullable_text() { return nullable(text_desc()); }
TypeDesc boolean() { return primitive(Primitive::boolean); }
TypeDesc u32() { return primitive(Primitive::u32); }
// The registry operation lives in the `root_sidecars` module even where a `context_sidecars`
// record holds it, as `WorkflowTypePrStatusDto` does. It is nullable because a status may have no
// operation, written as `null`.
TypeDesc operation() { return nullable(by_name(kRoot + "::RegistryOpDto")); }

// Looks a type up by full path and records a failure when it is absent. It uses EXPECT because
// gtest's fatal assertions work only in functions returning void. The static fallback lets the
// function still return a reference that outlives the call.
const NamedType& registered(const TypeCollection& c, const std::string& full_path) {
  const NamedType* t = c.find(full_path);
  EXPECT_NE(t, nullptr) << full_path;
  static const NamedType none;
  return t ? *t : none;
}

TEST(WorkflowTypeRecords, WireForms) {
  // An empty optional is written as an explicit `null` and its key is kept, both at the top level
  // (`version`) and inside a list item (`default_base`). The empty description stays an empty
  // string and does not become null.
  EXPECT_EQ(to_json_text(WorkflowTypeFileDto{1, "a", "A", "", std::nullopt, {{"r", "u", false, std::nullopt}}}),
            R"({"schema_version":1,"id":"a","name":"A","description":"","version":null,)"
            R"("suggested_repos":[{"name":"r","origin_url":"u","required":false,"default_base":null}]})");
  // A schema version of 0 is written like any other number, a version that is set appears as a
  // bare 7, and an empty repository list is `[]`, not `null`.
  EXPECT_EQ(to_json_text(WorkflowTypeFileDto{0, "a", "A", "d", 7, {}}),
            R"({"schema_version":0,"id":"a","name":"A","description":"d","version":7,"suggested_repos":[]})");
  EXPECT_EQ(to_json_text(WorkflowTypeStatusDto{false, false, std::nullopt, "/d/contexts/a/workflow-type.json", true}),
            R"({"exists":false,"valid":false,"id":null,"path":"/d/contexts/a/workflow-type.json",)"
            R"("blocked_by_policy":true})");
  // The trailing `{}` is an empty `in_pr`, so the pull-request number comes out as `null`. The
  // next check fills the same two optionals, giving `"update"` for the operation and 4 for the
  // number.
  EXPECT_EQ(to_json_text(WorkflowTypePrStatusDto{"a", "contexts/a/workflow-type.json", false, std::nullopt, true, {}}),
            R"({"context":"a","relative_path":"contexts/a/workflow-type.json","divergent_from_main":false,)"
            R"("operation":null,"blocked_invalid":true,"in_pr":null})");
  EXPECT_EQ(to_json_text(CategoriesRegistryStatusDto{true, RegistryOpDto::Update, false, 4}),
            R"({"divergent_from_main":true,"operation":"update","blocked_invalid":false,"in_pr":4})");
  // The default-built record is the form for a missing denylist: nothing blocked, `exists` false,
  // and neither a parse error nor a hash.
  EXPECT_EQ(to_json_text(WorkflowDenylistDto{}), R"({"blocked":[],"exists":false,"parse_error":null,"hash":null})");
  using S = SaveWorkflowDenylistOutcome;
  // The outcome is one flat object. `status` carries the variant name in snake case and the
  // variant's own fields stand beside it, so `DiskConflict`, which has none, leaves just the tag.
  EXPECT_EQ(to_json_text(S{S::Saved{"ab"}}), R"({"status":"saved","hash":"ab"})");
  EXPECT_EQ(to_json_text(S{S::DiskConflict{}}), R"({"status":"disk_conflict"})");
  EXPECT_EQ(to_json_text(S{S::RepoMissing{"m"}}), R"({"status":"repo_missing","message":"m"})");

  // The pull-request row: declaration order as a result, key order as a value, and read back.
  const PrWorkflowTypeFileDto row{"a", "ff", true};
  EXPECT_EQ(to_json_text(row), R"({"context":"a","last_pushed_sha":"ff","has_pending_update":true})");
  EXPECT_EQ(veltrix::json::write_compact(to_value(row)),
            R"({"context":"a","has_pending_update":true,"last_pushed_sha":"ff"})");
  // The keys arrive in an order that matches neither written form, which shows that the row is
  // read by key name and not by position.
  auto decoded =
      decode<PrWorkflowTypeFileDto>(parsed(R"({"has_pending_update":true,"last_pushed_sha":"ff","context":"a"})"));
  // This has to be a fatal assertion, since the next line dereferences the decoded value.
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, row);
}

TEST(WorkflowTypeRecords, PlainRecordDescriptions) {
  TypeCollection c;
  // The describe functions share one signature, so they can stand in one list and fill the same
  // collection. `SuggestedRepoDto` is not in the list but is looked up below. It must therefore be
  // registered along the way, through the `suggested_repos` field that refers to it.
  for (auto describe_one : {&describe<WorkflowTypeFileDto>, &describe<WorkflowTypeStatusDto>,
                            &describe<PrWorkflowTypeFileDto>, &describe<WorkflowTypePrStatusDto>,
                            &describe<CategoriesRegistryStatusDto>, &describe<WorkflowDenylistDto>}) {
    describe_one(c);
  }
  // One expected record: its full path and its fields. A third string in a field entry is the
  // expected doc text, which begins with a space.
  struct Row {
    std::string path;
    std::vector<FieldRow> fields;
  };
  const std::vector<Row> rows = {
      {kContext + "::WorkflowTypeFileDto",
       {{"schema_version", u32()},
        {"id", text_desc()},
        {"name", text_desc()},
        {"description", text_desc()},
        {"version", nullable(u32())},
        {"suggested_repos", list_desc(by_name(kContext + "::SuggestedRepoDto"))}}},
      {kContext + "::SuggestedRepoDto",
       {{"name", text_desc()}, {"origin_url", text_desc()}, {"required", boolean()}, {"default_base", nullable_text()}}},
      {kContext + "::WorkflowTypeStatusDto",
       {{"exists", boolean()},
        {"valid", boolean()},
        {"id", nullable_text(), " The `id` the file declares, present only when `valid` is true."},
        {"path", text_desc(), " The absolute path of the existing or would-be file."},
        {"blocked_by_policy", boolean()}}},
      {kContext + "::PrWorkflowTypeFileDto",
       {{"context", text_desc()}, {"last_pushed_sha", text_desc()}, {"has_pending_update", boolean()}}},
      {kContext + "::WorkflowTypePrStatusDto",
       {{"context", text_desc()},
        {"relative_path", text_desc()},
        {"divergent_from_main", boolean()},
        {"operation", operation()},
        {"blocked_invalid", boolean(), " Whether the on-disk file is push-blocked: conflict markers or broken JSON."},
        {"in_pr", nullable(u32())}}},
      {kRoot + "::CategoriesRegistryStatusDto",
       {{"divergent_from_main", boolean()},
        {"operation", operation()},
        {"blocked_invalid", boolean()},
        {"in_pr", nullable(u32())}}},
      {kRoot + "::WorkflowDenylistDto",
       {{"blocked", list_desc(text_desc())},
        {"exists", boolean()},
        {"parse_error", nullable_text()},
        {"hash", nullable_text()}}},
  };
  for (const auto& [path, fields] : rows) {
    SCOPED_TRACE(path);
    const NamedType& t = registered(c, path);
    // The key used for the lookup must agree with the two parts stored in the type, for example
    // `veltrix_lib::ipc::dto::root_sidecars` and `WorkflowDenylistDto`.
    EXPECT_EQ(t.module_path + "::" + t.name, path);
    EXPECT_FALSE(t.doc.empty());
    // `std::get` throws if the type was registered as something other than a struct, so this line
    // also checks the kind.
    const auto& shape = std::get<StructType>(t.definition->kind);
    // No rename rule is expected because the keys on the wire are the field names as declared, as
    // WireForms shows.
    EXPECT_TRUE(shape.attributes.empty());
    expect_fields(shape.fields, fields);
  }
  EXPECT_NE(registered(c, kRoot + "::CategoriesRegistryStatusDto").doc.find("`workflow_denylist_status`"),
            std::string::npos);
  EXPECT_NE(registered(c, kContext + "::WorkflowTypeStatusDto").doc.find("`disable_workflow_type`"),
            std::string::npos);
}

TEST(WorkflowTypeRecords, DenylistSaveOutcomeDescription) {
  // A fresh collection means the lookup can succeed only if describing the outcome registers it.
  TypeCollection c;
  describe<SaveWorkflowDenylistOutcome>(c);
  const NamedType& t = registered(c, kRoot + "::SaveWorkflowDenylistOutcome");
  EXPECT_NE(t.doc.find("`SaveCategoriesOutcome`"), std::string::npos);
  const auto& e = std::get<EnumType>(t.definition->kind);
  // The same rule applies to writing and reading, and the tag key is `status`. Together they give
  // the wire form tested above: `DiskConflict` becomes `{"status":"disk_conflict"}`.
  EXPECT_EQ(e.attributes, (Attributes{{"rename_write", std::string("snake_case")},
                                      {"rename_read", std::string("snake_case")},
                                      {"tag", std::string("status")}}));
  // Variants are listed under their declared names. The snake-case form is stated by the
  // attributes alone.
  expect_variants(e, {{"Saved", "*", {{"hash", text_desc()}}},
                      {"DiskConflict"},
                      {"RepoMissing", "*", {{"message", text_desc()}}}});
}

TEST(WorkflowTypeCommandRows, ArgumentsAndResults) {
  TypeCollection c;
  // Finds a command's row and passes that row to its own describe function. A missing row throws,
  // because the lambda has no description to return.
  auto described = [&](std::string_view name) {
    const CommandEntry* entry = command_table().find(name);
    if (!entry) throw std::logic_error("no row " + std::string(name));
    return entry->describe(c, *entry);
  };
  // Shared by the five commands that take nothing but a context.
  const std::vector<std::pair<std::string, TypeDesc>> context{{"context", text_desc()}};
  const TypeDesc status = describe_result<WorkflowTypeStatusDto>(c);
  const TypeDesc registry_status = describe_result<CategoriesRegistryStatusDto>(c);
  struct Row {
    std::string_view name;
    bool is_async;
    std::vector<std::pair<std::string, TypeDesc>> arguments;
    TypeDesc result;
  };
  // `is_async` is stated row by row and does not follow from whether a command writes:
  // `save_workflow_denylist` is expected to be synchronous, while scaffolding, updating and
  // disabling are asynchronous.
  const std::vector<Row> rows = {
      {"workflow_type_status", false, context, status},
      {"scaffold_workflow_type", true, context, status},
      {"reveal_workflow_type", false, context, describe_result<std::monostate>(c)},
      {"read_workflow_type", false, context, describe_result<WorkflowTypeFileDto>(c)},
      {"update_workflow_type",
       true,
       {{"context", text_desc()}, {"patch", by_name(kContext + "::WorkflowTypeUpdate")}},
       status},
      {"disable_workflow_type", true, context, status},
      {"known_origin_urls", true, {}, describe_result<std::vector<KnownOrigin>>(c)},
      {"workflow_types_pr_status", true, {}, describe_result<std::vector<WorkflowTypePrStatusDto>>(c)},
      {"workflow_denylist", false, {}, describe_result<WorkflowDenylistDto>(c)},
      {"save_workflow_denylist",
       false,
       {{"blocked", list_desc(text_desc())}, {"expected_hash", nullable_text()}},
       describe_result<SaveWorkflowDenylistOutcome>(c)},
      {"workflow_denylist_status", true, {}, registry_status},
  };
  for (const auto& [name, is_async, arguments, result] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(command_table().find(name)->admission, Admission::repository);
    const CommandDescription d = described(name);
    EXPECT_EQ(d.is_async, is_async);
    // Arguments are compared as a vector of name and type pairs, so their order counts as well as
    // their names.
    EXPECT_EQ(d.arguments, arguments);
    EXPECT_EQ(d.result, result);
    // The doc text keeps its leading space, so this check also fails for a command with no doc at
    // all.
    EXPECT_TRUE(d.doc.starts_with(" ")) << d.doc;
  }
  // The reveal answers success nothing, as `remount_workspace` does.
  EXPECT_EQ(described("reveal_workflow_type").result, describe_result<std::monostate>(c));
  // The contracts the interface relies on.
  EXPECT_NE(described("workflow_denylist").doc.find(R"(`["workflow-denylist"]`)"), std::string::npos);
  EXPECT_NE(described("workflow_types_pr_status").doc.find("never consults the Corvane integration flag"),
            std::string::npos);
  EXPECT_NE(described("scaffold_workflow_type").doc.find("never over an existing file"), std::string::npos);
  EXPECT_NE(described("update_workflow_type").doc.find("`schema_version`, `id` and `version`"), std::string::npos);
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
