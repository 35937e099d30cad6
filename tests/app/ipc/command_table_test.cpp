// The application's command table: every row is selectable by its name, admitted as
// its row says, and described for the interface's bindings from the same row.
#include "app/ipc/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "app/ipc/described_command.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/ipc/dto/summaries.hpp"
#include "app/repository_context.hpp"

namespace veltrix_lib::ipc {
namespace {

using veltrix::record::TypeCollection;
namespace sidecars = dto::root_sidecars;

// The list is compared position by position, so adding, dropping or moving a command in the table
// needs the same change at the same place here. Each row also pins how the command runs (direct or
// async) and what it needs before it is admitted, so a changed admission fails here even when the
// name stays.
TEST(CommandTable, ListsTheCommandsInBindingOrder) {
  struct Row {
    std::string_view name;
    Mode mode;
    Admission admission;
  };
  const std::vector<Row> rows = {
      {"repository_context", Mode::direct, Admission::none},
      {"data_folder_boot", Mode::direct, Admission::inspection},
      {"check_ui_preferences_file", Mode::async, Admission::inspection},
      {"get_navigation_preferences", Mode::async, Admission::repository},
      {"save_navigation_preferences", Mode::async, Admission::repository},
      {"list", Mode::direct, Admission::repository},
      {"list_artifacts_last_modified", Mode::async, Admission::repository},
      {"load", Mode::direct, Admission::repository},
      {"save", Mode::direct, Admission::repository},
      {"create_artifact", Mode::direct, Admission::repository},
      {"open_in_explorer", Mode::direct, Admission::none},
      {"copy_file", Mode::direct, Admission::repository},
      {"open_url", Mode::direct, Admission::none},
      {"reload_workspace", Mode::direct, Admission::repository},
      {"remount_workspace", Mode::async, Admission::request},
      {"search_index", Mode::direct, Admission::repository},
      {"segment_content", Mode::direct, Admission::none},
      {"segment_content_tree", Mode::direct, Admission::none},
      {"filter_content_xml", Mode::direct, Admission::none},
      {"referrers", Mode::direct, Admission::repository},
      {"dependency_closure", Mode::direct, Admission::repository},
      {"convert_context_value", Mode::direct, Admission::repository},
      {"context_key_usage", Mode::direct, Admission::repository},
      {"render_prompt", Mode::direct, Admission::repository},
      {"render_flow", Mode::direct, Admission::repository},
      {"categories_registry", Mode::direct, Admission::repository},
      {"save_categories_registry", Mode::direct, Admission::repository},
      {"categories_registry_status", Mode::async, Admission::repository},
      {"memory_meta", Mode::direct, Admission::repository},
      {"save_memory_meta", Mode::async, Admission::repository},
      {"memory_meta_status", Mode::async, Admission::repository},
      {"read_working_file_by_path", Mode::direct, Admission::repository},
      {"get_data_folder_path", Mode::async, Admission::repository},
      {"set_data_folder_path", Mode::async, Admission::repository},
      {"validate_data_folder", Mode::async, Admission::inspection},
      {"data_folder_present", Mode::direct, Admission::inspection},
      {"data_folder_candidate_present", Mode::direct, Admission::repository},
      {"list_named_contexts", Mode::async, Admission::repository},
      {"check_version_drift", Mode::async, Admission::repository},
      {"context_origins", Mode::direct, Admission::repository},
      {"save_context_origins", Mode::direct, Admission::repository},
      {"list_context_origins", Mode::direct, Admission::repository},
      {"read_folder_origin", Mode::direct, Admission::repository},
      {"normalize_origin_preview", Mode::direct, Admission::none},
      {"origins_pr_status", Mode::async, Admission::repository},
      {"git_probe", Mode::async, Admission::none},
      {"workflow_type_status", Mode::direct, Admission::repository},
      {"scaffold_workflow_type", Mode::direct, Admission::repository},
      {"reveal_workflow_type", Mode::direct, Admission::repository},
      {"read_workflow_type", Mode::direct, Admission::repository},
      {"update_workflow_type", Mode::direct, Admission::repository},
      {"disable_workflow_type", Mode::direct, Admission::repository},
      {"known_origin_urls", Mode::direct, Admission::repository},
      {"workflow_types_pr_status", Mode::async, Admission::repository},
      {"workflow_denylist", Mode::direct, Admission::repository},
      {"save_workflow_denylist", Mode::direct, Admission::repository},
      {"workflow_denylist_status", Mode::async, Admission::repository},
      {"integration_flags", Mode::direct, Admission::repository},
      {"set_corvane_integration", Mode::direct, Admission::repository},
      {"ownership_notice", Mode::direct, Admission::repository},
      {"accept_ownership_notice", Mode::direct, Admission::repository},
      {"triage_inbox", Mode::direct, Admission::none},
  };
  const CommandIndex& table = command_table();
  // The sizes must agree before the loop starts: it indexes the table with positions taken from
  // `rows`, and a shorter table would be read past its end.
  ASSERT_EQ(table.entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(table.entries[i].name, rows[i].name);
    EXPECT_EQ(table.entries[i].mode, rows[i].mode);
    EXPECT_EQ(table.entries[i].admission, rows[i].admission);
    // Compares addresses, not contents: `find` has to return the row inside the table itself. This
    // also proves the names unique, because two rows of one name have two addresses while `find`
    // gives one of them, so the other row's check would fail.
    EXPECT_EQ(table.find(rows[i].name), &table.entries[i]);
  }
}

// Pins the form of the descriptions as well as their presence: every line starts with a space and
// the last line has no newline after it. Commands are visited in collection order, and the trace
// names the one that fails.
TEST(CommandTable, EveryCommandIsDocumented) {
  // Their descriptions are their whole contract.
  const std::set<std::string_view> undocumented = {"get_navigation_preferences", "save_navigation_preferences"};
  TypeCollection collection;
  for (const CommandDescription& command : collect_command_types(collection)) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(command.result.has_value());
    // The exception works both ways. A command in this set must have an empty description, so
    // writing one for it fails the test until its name is taken out of the set.
    if (undocumented.contains(command.name)) {
      EXPECT_EQ(command.doc, "");
      continue;
    }
    // Fatal because `back()` on an empty text is undefined. It ends the whole test, so commands
    // after the first undocumented one are not looked at in that run.
    ASSERT_FALSE(command.doc.empty());
    EXPECT_NE(command.doc.back(), '\n');
    std::size_t start = 0;
    // Walks the description line by line. For " a\n b" it checks position 0, finds the newline at
    // 2, checks position 3, finds no further newline and stops. A blank line inside a description
    // must hold a space too, since otherwise the character checked would be the next newline.
    while (start <= command.doc.size()) {
      EXPECT_EQ(command.doc[start], ' ');
      const std::size_t end = command.doc.find('\n', start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

// Takes a few commands of different shapes and checks name, order and type of their arguments,
// their result and whether they are async. The expected types are described into the same
// collection that the commands were collected into.
TEST(CommandTable, DescriptionsFollowTheBodies) {
  TypeCollection collection;
  std::vector<CommandDescription> commands = collect_command_types(collection);
  ASSERT_EQ(commands.size(), command_table().entries.size());
  // Returns a reference into `commands`, so that vector must stay unchanged while the references
  // below are in use. An unknown name throws, which GoogleTest by default reports as a failure of
  // this test instead of letting it go on with a wrong row.
  auto described = [&](std::string_view name) -> const CommandDescription& {
    auto found = std::ranges::find(commands, name, &CommandDescription::name);
    if (found == commands.end()) throw std::logic_error("no description of " + std::string(name));
    return *found;
  };

  const CommandDescription& context = described("repository_context");
  EXPECT_FALSE(context.is_async);
  EXPECT_TRUE(context.arguments.empty());
  // The result is the plain text type, not a pair of success and error: this command is described
  // as one that cannot fail.
  EXPECT_EQ(context.result, veltrix::record::text_type(collection));

  const CommandDescription& open_url = described("open_url");
  ASSERT_EQ(open_url.arguments.size(), 1u);
  EXPECT_EQ(open_url.arguments[0].first, "url");
  EXPECT_EQ(open_url.arguments[0].second, veltrix::record::text_type(collection));
  // `std::monostate` stands for a success that carries no value, next to an error given as a
  // string.
  EXPECT_EQ(open_url.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));

  // The probe takes nothing at all, not even injected state, and runs as a task.
  const CommandDescription& probe = described("git_probe");
  EXPECT_TRUE(probe.is_async);
  EXPECT_TRUE(probe.arguments.empty());
  EXPECT_EQ(probe.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));

  // The save's four arguments in parameter order; the injected state leaves no trace.
  const CommandDescription& save = described("save");
  // Fatal, as the lines below index the arguments up to 3.
  ASSERT_EQ(save.arguments.size(), 4u);
  EXPECT_EQ(save.arguments[0].first, "id");
  EXPECT_EQ(save.arguments[1].first, "text");
  EXPECT_EQ(save.arguments[2].first, "expected_mtime_ms");
  // An optional parameter keeps its place in the list and is described by an optional type; it is
  // not left out.
  EXPECT_EQ(save.arguments[2].second, veltrix::record::describe<std::optional<double>>(collection));
  EXPECT_EQ(save.arguments[3].first, "expected_disk_text");
  EXPECT_EQ(save.arguments[3].second, veltrix::record::describe<std::optional<std::string>>(collection));
  EXPECT_EQ(save.result, (veltrix::record::describe_result<dto::SaveOutcome, std::string>(collection)));
  EXPECT_TRUE(described("list").arguments.empty());
  EXPECT_EQ(described("read_working_file_by_path").result,
            (veltrix::record::describe_result<dto::pr::WorkingFileDto, std::string>(collection)));
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::pr::WorkingFileDto"));

  // The remount and the drift check take the data root under its declared name.
  for (std::string_view name : {"remount_workspace", "check_version_drift"}) {
    SCOPED_TRACE(name);
    const CommandDescription& command = described(name);
    EXPECT_TRUE(command.is_async);
    ASSERT_EQ(command.arguments.size(), 1u);
    EXPECT_EQ(command.arguments[0].first, "repo_root");
    EXPECT_EQ(command.arguments[0].second, veltrix::record::text_type(collection));
  }
  // Both commands take the same single argument but differ in what success carries: nothing for
  // the remount, a record for the drift check.
  EXPECT_EQ(described("remount_workspace").result,
            (veltrix::record::describe_result<std::monostate, std::string>(collection)));
  EXPECT_EQ(described("check_version_drift").result,
            (veltrix::record::describe_result<dto::data_folder::VersionDriftDto, std::string>(collection)));

  const CommandDescription& corvane = described("set_corvane_integration");
  ASSERT_EQ(corvane.arguments.size(), 1u);
  EXPECT_EQ(corvane.arguments[0].first, "enabled");
  // A boolean is described directly as a primitive, whereas the text arguments above go through
  // `text_type`.
  EXPECT_EQ(corvane.arguments[0].second, veltrix::record::primitive(veltrix::record::Primitive::boolean));
  EXPECT_EQ(corvane.result,
            (veltrix::record::describe_result<sidecars::IntegrationFlagsDto, std::string>(collection)));

  const CommandDescription& accept = described("accept_ownership_notice");
  EXPECT_TRUE(accept.arguments.empty());
  EXPECT_EQ(accept.result,
            (veltrix::record::describe_result<sidecars::OwnershipNoticeDto, std::string>(collection)));

  // Looks up the registered definition by its full path to check the fields themselves, since the
  // command's result was compared as a whole above.
  const auto* notice = collection.find("veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto");
  ASSERT_TRUE(notice);
  // Both `std::get` calls throw if the definition is not a struct or its fields are not named
  // ones, so a change of shape ends the test here.
  const auto& fields = std::get<std::vector<veltrix::record::NamedField>>(
      std::get<veltrix::record::StructType>(notice->definition->kind).fields);
  // The order of the fields matters: they are compared by index, and
  // `RecordsTravelInTheirWireForms` expects the same order in the JSON text.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "seen");
  EXPECT_EQ(fields[1].name, "removed_link_memories");
  EXPECT_EQ(*fields[1].field.type, veltrix::record::primitive(veltrix::record::Primitive::u32));
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto"));
}

// Covers commands whose descriptions refer to shared or nested records. The three status commands
// have to give one and the same result type, although they report on different files.
TEST(CommandTable, PublishingSignalsAreDescribed) {
  TypeCollection collection;
  std::vector<CommandDescription> commands = collect_command_types(collection);
  // Built once before the loop, so every status command is held against the same expected value.
  const auto status = veltrix::record::describe_result<sidecars::CategoriesRegistryStatusDto, std::string>(collection);
  for (std::string_view name : {"categories_registry_status", "memory_meta_status", "workflow_denylist_status"}) {
    SCOPED_TRACE(name);
    // Throws for a name that was not collected, so a renamed command fails here without an empty
    // description being compared.
    const CommandDescription& found = testing::described(commands, name);
    EXPECT_TRUE(found.is_async);
    EXPECT_TRUE(found.arguments.empty());
    EXPECT_EQ(found.result, status);
  }
  const CommandDescription& last = testing::described(commands, "list_artifacts_last_modified");
  EXPECT_TRUE(last.is_async);
  EXPECT_TRUE(last.arguments.empty());
  EXPECT_EQ(last.result,
            (veltrix::record::describe_result<std::vector<dto::ArtifactLastModifiedDto>, std::string>(collection)));
  // Looks for one phrase anywhere in the description, so the text around it may change freely.
  EXPECT_NE(last.doc.find("One batched `git log` walk"), std::string::npos);
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto"));
  // Nothing in this test describes `RegistryOpDto` directly. It has to have been registered on the
  // way, while the commands or the records they refer to were described.
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto"));
  // The registered path contains the `artifacts` module, though the C++ type is reached as
  // `dto::ArtifactLastModifiedDto`. Lookups need the registered path.
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::artifacts::ArtifactLastModifiedDto"));
}

// Sends two requests that differ in one capital letter, each with an empty body and no headers,
// which is enough for a command without arguments.
TEST(CommandTable, AFrontDispatchesByNameBodyAndHeaders) {
  lib::App app;
  std::vector<Answer> answers;
  dispatch(app, "repository_context", "", {}, [&](Answer a) { answers.push_back(std::move(a)); });
  dispatch(app, "Repository_context", "", {}, [&](Answer a) { answers.push_back(std::move(a)); });
  // The answers are counted straight after the calls, so both callbacks must have run by the time
  // `dispatch` returns. The count also rules out a request that is answered twice.
  ASSERT_EQ(answers.size(), 2u);
  // The flag marks success and the text is JSON already, hence the quotes around the token.
  EXPECT_EQ(answers[0], (Answer{true, "\"" + repository_context::current_token(app) + "\""}));
  // Names are matched by exact case. An unknown name is answered through the same callback, with
  // the flag false and the message as a JSON string; it does not throw.
  EXPECT_EQ(answers[1], (Answer{false, "\"Command Repository_context not found\""}));
}

// The text form is compact and keeps the declared field order: `seen` comes before
// `removed_link_memories`, although sorting the keys would swap them. The count is written as a
// bare number.
TEST(CommandTable, RecordsTravelInTheirWireForms) {
  EXPECT_EQ(veltrix::record::to_json_text(sidecars::OwnershipNoticeDto{true, 4}),
            R"({"seen":true,"removed_link_memories":4})");
  EXPECT_EQ(veltrix::record::to_json_text(sidecars::IntegrationFlagsDto{false}), R"({"corvane_integration":false})");
}

}  // namespace
}  // namespace veltrix_lib::ipc
