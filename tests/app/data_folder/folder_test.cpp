// The data-folder commands through the application's command table, and the wizard's
// validation of real git clones.
#include "app/data_folder/folder.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "core/json/reader.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::data_folder {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::json_text;
namespace fs = std::filesystem;
using ipc::dto::data_folder::DataFolderValidationDto;
using ipc::dto::data_folder::StructuralFailKindDto;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

class DataFolderCommands : public testing::DataFolderTest {
 protected:
  DataFolderCommands() { fs::create_directories(root / "contexts"); }  // a clone as the wizard checks it
  bool recovery_flag() { return veltrix_lib::data_folder::boot::boot_needs_recovery(app()); }
  fs::path selection_file() const { return profile() / "data-folder.json"; }
};

TEST_F(DataFolderCommands, AFreshProfileIsUnselected) {
  EXPECT_EQ(send("data_folder_boot"), (ipc::Answer{true, R"({"status":"unselected"})"}));
  EXPECT_EQ(send("get_data_folder_path"), (ipc::Answer{true, "null"}));
  EXPECT_FALSE(fs::exists(selection_file()));
  EXPECT_FALSE(recovery_flag());
}

TEST_F(DataFolderCommands, TheFirstSelectionIsWrittenOnceAndNeverReplaced) {
  const std::string path = json_text(root.string());
  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + path + "}"), (ipc::Answer{true, "null"}));
  const std::string written = read_file(selection_file());
  EXPECT_NE(written.find("\"clone_schema_version\": 1"), std::string::npos) << written;
  EXPECT_EQ(send("get_data_folder_path"), (ipc::Answer{true, path}));
  EXPECT_EQ(send("data_folder_boot"), (ipc::Answer{true, R"({"status":"selected","path":)" + path +
                                                             R"(,"mounted":false})"}));

  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + path + "}"), (ipc::Answer{true, "null"}));
  EXPECT_EQ(read_file(selection_file()), written);
  fs::create_directories(dir / "other" / ".git");
  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + json_text((dir / "other").string()) + "}"),
            (ipc::Answer{false, json_text("missing " + (dir / "other" / "contexts").string())}));
  fs::create_directories(dir / "other" / "contexts");
  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + json_text((dir / "other").string()) + "}"),
            (ipc::Answer{false, R"("The saved repository selection changed")"}));
  EXPECT_EQ(read_file(selection_file()), written);
  EXPECT_EQ(send("set_data_folder_path", "{}").ok, false);
}

TEST_F(DataFolderCommands, PathReadFailuresAreTheKindsTexts) {
  write_file(selection_file(), R"({"path":null})");
  EXPECT_EQ(send("get_data_folder_path"), (ipc::Answer{true, "null"}));
  write_file(selection_file(), "not json");
  EXPECT_EQ(send("get_data_folder_path"),
            (ipc::Answer{false, R"("Saved state is invalid; its original file was preserved")"}));
  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + json_text(root.string()) + "}"),
            (ipc::Answer{false, R"("The saved repository selection needs recovery")"}));
  EXPECT_EQ(send("data_folder_boot"), (ipc::Answer{true, R"({"status":"recovery_required","reason":"invalid"})"}));
  EXPECT_TRUE(recovery_flag());
}

TEST_F(DataFolderCommands, APendingChangeRefusesTheFirstSelection) {
  ASSERT_TRUE(veltrix_lib::data_folder::selection::save_first_selection(selection_file(), root));
  auto document = veltrix::json::parse(read_file(selection_file()));
  ASSERT_THAT(document, Succeeds());
  auto& object = document->as_object();
  const std::string identity = veltrix::json::write_compact(*object.find("clone_identity"));
  const std::string other =
      R"({"version":1,"root":{"volume":7,"file_id":[3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
      R"("git":{"volume":7,"file_id":[4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}})";
  write_file(selection_file(),
             R"({"path":)" + json_text(root.string()) + R"(,"clone_schema_version":2,"clone_identity":)" + identity +
                 R"(,"replacement":{"version":1,"status":"pending","id":"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a",)"
                 R"("previous":{"path":"/data/old","identity":)" + other + R"(},"destination":{"path":)" +
                 json_text(root.string()) + R"(,"identity":)" + identity +
                 R"(},"origin_url":"https://github.com/a/b.git"}})");
  EXPECT_EQ(send("set_data_folder_path", R"({"path":)" + json_text(root.string()) + "}"),
            (ipc::Answer{false, R"("The selected repository still needs activation")"}));
  EXPECT_EQ(send("get_data_folder_path"), (ipc::Answer{true, json_text(root.string())}));
  EXPECT_EQ(send("data_folder_boot"),
            (ipc::Answer{true, R"({"status":"selected","path":)" + json_text(root.string()) + R"(,"mounted":false})"}));
}

TEST_F(DataFolderCommands, PresenceOfTheMountedFolder) {
  fs::create_directories(root / "contexts");
  EXPECT_EQ(send("data_folder_present"), (ipc::Answer{true, "false"}));
  EXPECT_FALSE(recovery_flag());
  load();
  EXPECT_EQ(send("data_folder_present"), (ipc::Answer{true, "true"}));

  fs::rename(root / ".git", dir / "git-away");
  EXPECT_EQ(send("data_folder_present"), (ipc::Answer{true, "false"}));
  EXPECT_TRUE(recovery_flag());
  EXPECT_EQ(send("list"), (ipc::Answer{false, R"({"kind":"repository_access","reason":"recovery"})"}));
  fs::rename(dir / "git-away", root / ".git");
  EXPECT_EQ(send("data_folder_present"), (ipc::Answer{true, "false"}));
  EXPECT_EQ(send("data_folder_candidate_present", R"({"path":)" + json_text(root.string()) + "}"),
            (ipc::Answer{false, R"({"kind":"repository_access","reason":"recovery"})"}));
}

TEST_F(DataFolderCommands, CandidatePresenceLooksAtTwoFoldersOnly) {
  fs::create_directories(dir / "both" / "contexts");
  fs::create_directories(dir / "both" / ".git");
  fs::create_directories(dir / "worktree" / "contexts");
  write_file(dir / "worktree" / ".git", "gitdir: /elsewhere\n");
  fs::create_directories(dir / "only-git" / ".git");
  fs::create_directory_symlink(dir / "both", dir / "link");
  struct Case {
    fs::path path;
    std::string_view answer;
  };
  for (const auto& [path, answer] : {Case{dir / "both", "true"}, Case{dir / "link", "true"},
                                     Case{dir / "worktree", "false"}, Case{dir / "only-git", "false"},
                                     Case{dir / "missing", "false"}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(send("data_folder_candidate_present", R"({"path":)" + json_text(path.string()) + "}"),
              (ipc::Answer{true, std::string(answer)}));
  }
}

TEST_F(DataFolderCommands, NamedContextsOfAnyRoot) {
  for (const char* name : {"b", "global", "a"}) fs::create_directories(dir / "any" / "contexts" / name);
  EXPECT_EQ(send("list_named_contexts", R"({"repoRoot":)" + json_text((dir / "any").string()) + "}"),
            (ipc::Answer{true, R"(["a","b"])"}));
  EXPECT_EQ(send("list_named_contexts", R"({"repoRoot":)" + json_text((dir / "none").string()) + "}"),
            (ipc::Answer{true, "[]"}));
}

TEST_F(DataFolderCommands, TheTriageInboxDefaultsToTheEmptyText) {
  EXPECT_EQ(send("triage_inbox"), (ipc::Answer{true, R"("")"}));
  EXPECT_EQ(testing::call(app(), ipc::command_table(), "triage_inbox", "{}", {}), (ipc::Answer{true, R"("")"}));
  veltrix::testing::ScopedEnv unset;
  unset.set("XDG_CONFIG_HOME", std::nullopt);
  unset.set("HOME", std::nullopt);
  EXPECT_EQ(send("triage_inbox"),
            (ipc::Answer{false, R"("resolve config dir: the user's configuration folder is unknown: neither )"
                                R"(XDG_CONFIG_HOME nor HOME names an absolute folder")"}));
  EXPECT_EQ(send("data_folder_boot"),
            (ipc::Answer{true, R"({"status":"recovery_required","reason":"unavailable"})"}));
  EXPECT_TRUE(recovery_flag());
}

TEST_F(DataFolderCommands, APoisonedWorkspaceIsUnavailable) {
  testing::poison(*workspace());
  EXPECT_EQ(send("data_folder_boot"),
            (ipc::Answer{true, R"({"status":"recovery_required","reason":"unavailable"})"}));
  EXPECT_TRUE(recovery_flag());
  app().state<veltrix_lib::data_folder::boot::BootRecovery>()->clear();
  EXPECT_EQ(send("data_folder_present"), (ipc::Answer{false, R"("workspace lock poisoned")"}));
}

TEST_F(DataFolderCommands, ValidationRunsDuringRecovery) {
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
  repos.git(clone, {"remote", "set-url", "origin", "https://github.com/acme/prompts.git"});
  app().state<veltrix_lib::data_folder::boot::BootRecovery>()->set();
  EXPECT_EQ(send("validate_data_folder", R"({"path":)" + json_text(clone.string()) + "}"),
            (ipc::Answer{true, R"({"status":"ok","repo_url":"https://github.com/acme/prompts.git"})"}));
  EXPECT_EQ(send("validate_data_folder", R"({"path":)" + json_text((dir / "none").string()) + "}"),
            (ipc::Answer{true, R"({"status":"structural_fail","reason":"missing_data_contexts","detail":)" +
                                   json_text("missing " + (dir / "none" / "contexts").string()) + "}"}));
}

DataFolderValidationDto ok(std::string url) { return DataFolderValidationDto{DataFolderValidationDto::Ok{std::move(url)}}; }
DataFolderValidationDto failed(StructuralFailKindDto reason, std::string detail) {
  return DataFolderValidationDto{DataFolderValidationDto::StructuralFail{reason, std::move(detail)}};
}

TEST(ValidateAll, EachReasonFromAFixtureFolder) {
  veltrix::testing::GitRepos repos;
  const git::GitRunner git(repos.environment());
  const fs::path clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}});
  const fs::path top = repos.root();

  fs::create_directories(top / "empty");
  fs::create_directories(top / "contexts-only" / "contexts");
  fs::create_directories(top / "worktree" / "contexts");
  write_file(top / "worktree" / ".git", "gitdir: /elsewhere\n");
  EXPECT_EQ(validate_all(git, top / "empty"),
            failed(StructuralFailKindDto::MissingDataContexts, "missing " + (top / "empty" / "contexts").string()));
  EXPECT_EQ(validate_all(git, top / "contexts-only"),
            failed(StructuralFailKindDto::NotAGitClone, "missing " + (top / "contexts-only" / ".git").string()));
  EXPECT_EQ(validate_all(git, top / "worktree"),
            failed(StructuralFailKindDto::NotAGitClone, "missing " + (top / "worktree" / ".git").string()));

  struct Case {
    std::string origin;  // empty: no origin remote
    DataFolderValidationDto expected;
  };
  const Case cases[] = {
      {"https://github.com/acme/prompts.git", ok("https://github.com/acme/prompts.git")},
      {"ssh://git@host.test/acme/prompts", ok("ssh://git@host.test/acme/prompts")},
      {"git@github.com:acme/prompts.git", ok("git@github.com:acme/prompts.git")},
      {" ssh://git@host.test/acme/prompts\n", ok("ssh://git@host.test/acme/prompts")},
      {"https://ghp_secret@github.com/acme/prompts.git", ok("https://github.com/acme/prompts.git")},
      {"https://user:secret@ado.test/tfs/c/p/_git/r", ok("https://ado.test/tfs/c/p/_git/r")},
      {"http://host.test/acme/prompts", failed(StructuralFailKindDto::UnsupportedOriginProtocol,
                                               "http://host.test/acme/prompts")},
      {"http://ghp_secret@host.test/acme/prompts",
       failed(StructuralFailKindDto::UnsupportedOriginProtocol, "http://host.test/acme/prompts")},
      {"SSH://git:secret@host.test/acme/prompts",
       failed(StructuralFailKindDto::UnsupportedOriginProtocol, "SSH://host.test/acme/prompts")},
      {"HTTPS://github.com/acme/prompts.git",
       failed(StructuralFailKindDto::UnsupportedOriginProtocol, "HTTPS://github.com/acme/prompts.git")},
      {"https://host.test/\xff", failed(StructuralFailKindDto::NoOriginRemote,
                                        "git stdout is not UTF-8: invalid UTF-8 at byte 18")},
      {"", failed(StructuralFailKindDto::NoOriginRemote, "git remote get-url origin failed")},
  };
  for (const auto& [origin, expected] : cases) {
    SCOPED_TRACE(origin);
    if (origin.empty()) {
      repos.git(clone, {"remote", "remove", "origin"});
    } else {
      repos.git(clone, {"remote", "set-url", "origin", origin});
    }
    EXPECT_EQ(validate_all(git, clone), expected);
  }
  repos.git(clone, {"remote", "add", "origin", "https://github.com/acme/prompts.git"});
  veltrix::platform::Environment no_path;
  const DataFolderValidationDto no_git = validate_all(git::GitRunner(no_path), clone);
  // A git that cannot start says nothing about the origin.
  const auto* fail = std::get_if<DataFolderValidationDto::NetworkAuthFail>(&no_git.value);
  ASSERT_TRUE(fail);
  EXPECT_EQ(fail->reason, ipc::dto::data_folder::LsRemoteFailKindDto::IoError);
  EXPECT_TRUE(fail->detail.starts_with("could not invoke git: ")) << fail->detail;
}

}  // namespace
}  // namespace veltrix_lib::commands::data_folder
