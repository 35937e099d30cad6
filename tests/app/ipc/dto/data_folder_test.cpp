// The data-folder records: their exact JSON forms, their typed descriptions, and the
// descriptions of the data-folder commands that answer them.
#include "app/ipc/dto/data_folder.hpp"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/ipc/described_command.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto::data_folder {
namespace {

using namespace veltrix::record;
using testing::by_name;
using testing::list_desc;
using testing::text_desc;

const std::string kModule = "veltrix_lib::ipc::dto::data_folder";
// Builds the full name a type is registered under, so "VersionDriftDto" becomes
// "veltrix_lib::ipc::dto::data_folder::VersionDriftDto".
std::string path(std::string_view name) { return kModule + "::" + std::string(name); }

// Renaming on write and on read are separate entries, and the tests compare whole attribute sets,
// so an enum that has only one of them, or an extra entry, does not match.
const Attributes kSnake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};

// Returns a reference and so cannot report a missing type by value. An unregistered name throws
// logic_error, and a type that is not an enum makes std::get throw. The type must already have
// been described into the collection.
const EnumType& enum_of(const TypeCollection& c, std::string_view name) {
  const NamedType* t = c.find(path(name));
  if (t == nullptr) throw std::logic_error("not registered: " + std::string(name));
  return std::get<EnumType>(t->definition->kind);
}

// Keeps the order of the variants, so comparing the result also checks their order. These are the
// described names, such as "CloneChanged", not the written "clone_changed".
std::vector<std::string> names_of(const EnumType& e) {
  std::vector<std::string> out;
  for (const auto& v : e.variants) out.push_back(v.name);
  return out;
}

// Compares complete JSON texts, so key order is fixed as well: `status` comes first and the
// variant's own fields follow it beside the tag, not in a nested object. VersionDriftDto is a
// plain struct and has no tag. In the path case the backslashes in the raw literal are part of the
// expected JSON, because the quotes inside the path must be escaped.
TEST(DataFolderRecords, WireForms) {
  using Boot = DataFolderBootDto;
  using Validation = DataFolderValidationDto;
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {to_json_text(Boot{Boot::Unselected{}}), R"({"status":"unselected"})"},
      {to_json_text(Boot{Boot::Selected{"/data/Vel \"Data\"", true}}),
       R"({"status":"selected","path":"/data/Vel \"Data\"","mounted":true})"},
      {to_json_text(Boot{Boot::RecoveryRequired{DataFolderRecoveryReasonDto::CloneChanged}}),
       R"({"status":"recovery_required","reason":"clone_changed"})"},
      {to_json_text(Boot{Boot::RecoveryRequired{DataFolderRecoveryReasonDto::MissingSelection}}),
       R"({"status":"recovery_required","reason":"missing_selection"})"},
      {to_json_text(Validation{Validation::Ok{"https://github.com/a/b.git"}}),
       R"({"status":"ok","repo_url":"https://github.com/a/b.git"})"},
      {to_json_text(Validation{Validation::StructuralFail{StructuralFailKindDto::UnsupportedOriginProtocol, "http://x"}}),
       R"({"status":"structural_fail","reason":"unsupported_origin_protocol","detail":"http://x"})"},
      {to_json_text(Validation{Validation::NetworkAuthFail{LsRemoteFailKindDto::PathEncoding, "d"}}),
       R"({"status":"network_auth_fail","reason":"path_encoding","detail":"d"})"},
      {to_json_text(VersionDriftDto{"2.10.0", "2.9.0", VersionDriftStatusDto::ExeBehind}),
       R"({"exe_version":"2.10.0","repo_version":"2.9.0","drift":"exe_behind"})"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(json, expected);
}

// Describing a type returns a description and also registers the type in the collection, so each
// lookup below depends on an earlier describe call on the same collection.
TEST(DataFolderRecords, Descriptions) {
  TypeCollection c;
  EXPECT_EQ(describe<DataFolderBootDto>(c), by_name(path("DataFolderBootDto")));
  const NamedType* boot = c.find(path("DataFolderBootDto"));
  ASSERT_TRUE(boot);
  // Doc texts keep their leading space. Only the opening sentence is compared here, so text after
  // it may change freely.
  EXPECT_TRUE(boot->doc.starts_with(" Boot distinguishes an unused profile from a selection that needs recovery."));
  const EnumType& boot_enum = std::get<EnumType>(boot->definition->kind);
  // The boot enum has the common renaming plus the tag key, which is the `status` key seen in the
  // written forms.
  Attributes tagged = kSnake;
  tagged.emplace("tag", std::string("status"));
  EXPECT_EQ(boot_enum.attributes, tagged);
  // Stops the test unless there are exactly these three variants, since the lines below index them
  // by position.
  ASSERT_EQ(names_of(boot_enum), (std::vector<std::string>{"Unselected", "Selected", "RecoveryRequired"}));
  for (const auto& v : boot_enum.variants) EXPECT_EQ(v.variant.doc, "");
  // A variant without fields is described as a unit shape, and std::get for a field list would
  // throw on it.
  EXPECT_EQ(boot_enum.variants[0].variant.fields, FieldsShape(UnitShape{}));
  const auto& selected = std::get<std::vector<NamedField>>(boot_enum.variants[1].variant.fields);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].name, "path");
  EXPECT_EQ(**selected[0].field.type, text_desc());
  EXPECT_EQ(selected[1].name, "mounted");
  EXPECT_EQ(**selected[1].field.type, primitive(Primitive::boolean));
  const auto& recovery = std::get<std::vector<NamedField>>(boot_enum.variants[2].variant.fields);
  ASSERT_EQ(recovery.size(), 1u);
  EXPECT_EQ(**recovery[0].field.type, by_name(path("DataFolderRecoveryReasonDto")));

  // This enum was never described directly. It is registered because the RecoveryRequired variant
  // has a field of that type.
  const NamedType* reason = c.find(path("DataFolderRecoveryReasonDto"));
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->doc, " Safe recovery copy uses these variants, never file contents or error text.");
  EXPECT_EQ(enum_of(c, "DataFolderRecoveryReasonDto").attributes, kSnake);
  EXPECT_EQ(names_of(enum_of(c, "DataFolderRecoveryReasonDto")),
            (std::vector<std::string>{"Unreadable", "Invalid", "Incompatible", "MissingSelection", "SelectionChanged",
                                      "CloneChanged", "CloneUnavailable", "Unavailable"}));
  for (const auto& v : enum_of(c, "DataFolderRecoveryReasonDto").variants) EXPECT_EQ(v.variant.doc, "");

  // The returned description is dropped because the call is made for its registrations: the
  // validation enum and the two failure enums its variants use, which enum_of looks up next.
  describe<DataFolderValidationDto>(c);
  EXPECT_EQ(names_of(enum_of(c, "DataFolderValidationDto")),
            (std::vector<std::string>{"Ok", "StructuralFail", "NetworkAuthFail"}));
  EXPECT_EQ(names_of(enum_of(c, "StructuralFailKindDto")),
            (std::vector<std::string>{"MissingDataContexts", "NotAGitClone", "NoOriginRemote",
                                      "UnsupportedOriginProtocol"}));
  EXPECT_EQ(names_of(enum_of(c, "LsRemoteFailKindDto")),
            (std::vector<std::string>{"AuthFailed", "NetworkFailed", "PathEncoding", "IoError"}));
  for (const char* name : {"StructuralFailKindDto", "LsRemoteFailKindDto"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(enum_of(c, name).attributes, kSnake);
    // Unlike the recovery reasons above, where every variant doc must be empty, each of these
    // variants must have one.
    for (const auto& v : enum_of(c, name).variants) EXPECT_FALSE(v.variant.doc.empty());
  }

  describe<VersionDriftDto>(c);
  const NamedType* drift = c.find(path("VersionDriftDto"));
  ASSERT_TRUE(drift);
  const auto& struct_type = std::get<StructType>(drift->definition->kind);
  // The struct carries no renaming, so its fields are written under their own names, as in
  // `exe_version`.
  EXPECT_TRUE(struct_type.attributes.empty());
  EXPECT_EQ(names_of(enum_of(c, "VersionDriftStatusDto")),
            (std::vector<std::string>{"InSync", "ExeBehind", "ExeAhead", "Unrecorded"}));
}

// Commands are collected first, and the expected results are then described into the same
// collection. Each row checks whether the command is async, its argument names and its result
// type.
TEST(DataFolderCommandDescriptions, ArgumentsAndResults) {
  TypeCollection c;
  std::vector<ipc::CommandDescription> commands = ipc::collect_command_types(c);
  // The qualified name is needed because plain `testing` would find the dto::testing namespace
  // from here.
  auto described = [&](std::string_view name) -> const ipc::CommandDescription& {
    return ipc::testing::described(commands, name);
  };
  struct Row {
    std::string_view name;
    bool is_async;
    std::vector<std::string> arguments;
    TypeDesc result;
  };
  // `data_folder_boot` is the one row with a bare type, so its description has no error side. The
  // others are results with a string error, and monostate stands for success without a value.
  const Row rows[] = {
      {"data_folder_boot", false, {}, describe<DataFolderBootDto>(c)},
      {"get_data_folder_path", true, {}, describe_result<std::optional<std::string>, std::string>(c)},
      {"set_data_folder_path", true, {"path"}, describe_result<std::monostate, std::string>(c)},
      {"validate_data_folder", true, {"path"}, describe_result<DataFolderValidationDto, std::string>(c)},
      {"data_folder_present", false, {}, describe_result<bool, std::string>(c)},
      {"data_folder_candidate_present", false, {"path"}, describe_result<bool, std::string>(c)},
      {"list_named_contexts", true, {"repo_root"}, describe_result<std::vector<std::string>, std::string>(c)},
      {"triage_inbox", false, {}, describe_result<std::string, std::string>(c)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ipc::CommandDescription& command = described(row.name);
    EXPECT_EQ(command.is_async, row.is_async);
    std::vector<std::string> arguments;
    for (const auto& [name, type] : command.arguments) {
      arguments.push_back(name);
      // Every argument of these commands must be text. Commands without arguments skip the loop
      // and are covered by the comparison of the empty name lists.
      EXPECT_EQ(type, text_desc());
    }
    EXPECT_EQ(arguments, row.arguments);
    EXPECT_EQ(command.result, row.result);
  }
  // The table builds its expected types with the same describe functions, so this line checks the
  // list form on its own against a description put together by hand.
  EXPECT_EQ(describe<std::vector<std::string>>(c), list_desc(text_desc()));
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::data_folder
