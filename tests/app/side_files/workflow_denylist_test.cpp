// workflow-type-denylist.yaml through its commands on a real data folder: the shapes of
// a read, the canonical file a save writes, validation after the hash gate, the keys a
// hand edit added, the blocked set, links, and the pull-request status with the
// publishability refusal on a real clone.
#include "app/side_files/workflow_denylist.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/commands/command_table.hpp"
#include "app/pr/runtime.hpp"
#include "app/sync/workflow_types.hpp"
#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/workflow_denylist.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::workflow_denylist {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::json_text;
using veltrix::testing::hash_of;
using veltrix::testing::saved;
using ipc::Answer;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kHeader(veltrix::workflow_denylist::kHeader);
constexpr std::string_view kEmptyRead = R"({"blocked":[],"exists":false,"parse_error":null,"hash":null})";
constexpr std::string_view kConflict = R"({"status":"disk_conflict"})";

std::string read_of(std::string_view blocked, std::string_view text) {
  return R"({"blocked":)" + std::string(blocked) + R"(,"exists":true,"parse_error":null,"hash":")" + hash_of(text) +
         "\"}";
}

class DenylistCommands : public testing::DataFolderTest {
 protected:
  std::string read() { return send("workflow_denylist").json; }
  Answer save(std::string_view blocked, std::string_view expected = "null") {
    return send("save_workflow_denylist",
                "{\"blocked\":" + std::string(blocked) + ",\"expectedHash\":" + std::string(expected) + "}");
  }
  std::filesystem::path file() const { return root / "workflow-type-denylist.yaml"; }
};

TEST_F(DenylistCommands, ReadsTheShapesOfTheFile) {
  EXPECT_EQ(read(), kEmptyRead);  // no data folder selected
  load();
  EXPECT_EQ(read(), kEmptyRead);
  struct Case {
    std::string text;
    std::string blocked;
  };
  for (const auto& [text, blocked] : {Case{"", "[]"}, Case{"# only a comment\n", "[]"},
                                      Case{"blocked:\n- b\n- a\n- b\n", R"(["a","b"])"},
                                      Case{"blocked: ~\nnote: kept\n", "[]"},
                                      Case{"blocked:\n- Upper\n- global\n", R"(["Upper","global"])"}}) {
    SCOPED_TRACE(text);
    files({{"workflow-type-denylist.yaml", text}});
    EXPECT_EQ(read(), read_of(blocked, text));
  }
  for (const std::string broken : {"blocked:\n<<<<<<< ours\n- a\n=======\n- b\n>>>>>>> theirs\n",
                                   "blocked: a\n", "blocked:\n- [a]\n", "blocked: []\nblocked: []\n", "- a\n"}) {
    SCOPED_TRACE(broken);
    files({{"workflow-type-denylist.yaml", broken}});
    auto answer = veltrix::json::parse(read());
    ASSERT_THAT(answer, Succeeds());
    const auto& object = answer->as_object();
    EXPECT_TRUE(object.find("blocked")->as_array().empty());
    EXPECT_TRUE(object.find("exists")->as_bool());
    EXPECT_TRUE(object.find("parse_error")->as_string().starts_with("YAML error: ")) << read();
    EXPECT_EQ(object.find("hash")->as_string(), hash_of(broken));
    EXPECT_TRUE(blocked_workflow_types(root).empty());
  }
}

TEST_F(DenylistCommands, SavesTheCanonicalFile) {
  load();
  EXPECT_EQ(kHeader.size(), 208u);
  const std::string golden = kHeader + "blocked:\n- a-ctx\n- z-ctx\n";
  const Answer answer = save(R"(["z-ctx","a-ctx"])");
  EXPECT_EQ(answer, (Answer{true, saved(golden)}));
  EXPECT_EQ(read_file(file()), golden);
  EXPECT_TRUE(self_writes()->is_recent(file()));
  const std::string next = read();
  EXPECT_EQ(next, read_of(R"(["a-ctx","z-ctx"])", golden));
  // The saved hash is the next read's: a follow-up save needs no read in between.
  EXPECT_EQ(veltrix::json::parse(answer.json)->as_object().find("hash")->as_string(),
            veltrix::json::parse(next)->as_object().find("hash")->as_string());

  EXPECT_EQ(save("[]", json_text(hash_of(golden))), (Answer{true, saved(kHeader + "{}\n")}));
  EXPECT_EQ(read_file(file()), kHeader + "{}\n");
  EXPECT_EQ(read(), read_of("[]", kHeader + "{}\n"));
  // A slug naming no context is accepted; the save republishes nothing.
  EXPECT_TRUE(save(R"(["nowhere"])", json_text(hash_of(kHeader + "{}\n"))).ok);
  EXPECT_EQ(sync::workflow_types::publish_requests(app()), 0u);
}

TEST_F(DenylistCommands, ValidationFailsWithTheJoinedMessagesAfterTheHashGate) {
  load();
  files({{"workflow-type-denylist.yaml", "{}\n"}});
  const std::string hash = json_text(hash_of("{}\n"));
  const std::string repeat = R"(blocked: slug "b" is listed more than once)";
  const std::string global =
      R"(blocked: the built-in context "global" cannot host a workflow type and does not belong on the list)";
  struct Case {
    std::string blocked;
    std::string message;
  };
  const Case cases[] = {
      {R"(["b","a","b"])", repeat},
      {R"(["global"])", global},
      {R"(["global","global"])", global + "; " + global + R"(; blocked: slug "global" is listed more than once)"},
      {R"(["Upper"])", R"(blocked: slug "Upper" must be kebab-case (lowercase, digits, dashes))"},
      {R"([""])", R"(blocked: slug "" must be kebab-case (lowercase, digits, dashes))"},
      {R"([" a"])", R"(blocked: slug " a" must be kebab-case (lowercase, digits, dashes))"},
  };
  for (const auto& [blocked, message] : cases) {
    SCOPED_TRACE(blocked);
    EXPECT_EQ(save(blocked, hash), (Answer{false, json_text(message)}));
    EXPECT_EQ(read_file(file()), "{}\n");
    // A stale hash is a conflict whatever the list holds.
    EXPECT_EQ(save(blocked, "null"), (Answer{true, std::string(kConflict)}));
  }
}

TEST_F(DenylistCommands, TheHashGuardsTheDisk) {
  load();
  EXPECT_EQ(save(R"(["a"])", json_text(hash_of(""))), (Answer{true, std::string(kConflict)}));
  EXPECT_FALSE(std::filesystem::exists(file()));
  files({{"workflow-type-denylist.yaml", "blocked:\n- old\n"}});
  for (std::string_view expected : {std::string_view("null"), std::string_view(R"("")")}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(save(R"(["a"])", expected), (Answer{true, std::string(kConflict)}));
  }
  EXPECT_EQ(read_file(file()), "blocked:\n- old\n");
  // A CRLF copy accepts the hash of the LF text.
  files({{"workflow-type-denylist.yaml", "blocked:\r\n- old\r\n"}});
  EXPECT_TRUE(save(R"(["a"])", json_text(hash_of("blocked:\n- old\n"))).ok);
  EXPECT_EQ(read_file(file()), kHeader + "blocked:\n- a\n");
}

TEST_F(DenylistCommands, HandAddedKeysSurviveAndCommentsDoNot) {
  load();
  const std::string text = "# a hand comment\nnote: keep me\nblocked:\n- b\nnested:\n  x: 1\n";
  files({{"workflow-type-denylist.yaml", text}});
  EXPECT_TRUE(save(R"(["c","a"])", json_text(hash_of(text))).ok);
  EXPECT_EQ(read_file(file()), kHeader + "blocked:\n- a\n- c\nnote: keep me\nnested:\n  x: 1\n");
  // A broken file contributes no keys.
  const std::string broken = "note: lost\nblocked: [\n";
  files({{"workflow-type-denylist.yaml", broken}});
  EXPECT_TRUE(save("[]", json_text(hash_of(broken))).ok);
  EXPECT_EQ(read_file(file()), kHeader + "{}\n");
}

TEST_F(DenylistCommands, ArgumentsAreCheckedBeforeAnything) {
  load();
  files({{"workflow-type-denylist.yaml", "{}\n"}});
  EXPECT_EQ(save("[1]"), (Answer{false, R"("invalid args `blocked` for command `save_workflow_denylist`: )"
                                        R"(invalid type: integer `1`, expected a string")"}));
  EXPECT_FALSE(send("save_workflow_denylist", R"({"blocked":"a","expectedHash":null})").ok);
  EXPECT_FALSE(save(R"(["a"])", "1").ok);
  EXPECT_EQ(read_file(file()), "{}\n");
}

TEST_F(DenylistCommands, RepoMissingAndPoisonedLock) {
  EXPECT_EQ(save("[]"), (Answer{true, R"({"status":"repo_missing","message":"No data folder is bound. Reconfigure )"
                                      R"(your Veltrix data folder to continue."})"}));
  load();
  std::filesystem::remove_all(root / ".git");
  EXPECT_EQ(save("[]"), (Answer{true, R"({"status":"repo_missing","message":"The data folder at )" + root.string() +
                                          R"( is missing or is no longer a git repository. Reconfigure it to continue."})"}));
  EXPECT_FALSE(std::filesystem::exists(file()));
  testing::poison(*workspace());
  EXPECT_EQ(read(), R"("workspace lock poisoned")");
  EXPECT_EQ(save("[]"), (Answer{false, R"("workspace lock poisoned")"}));
  EXPECT_EQ(send("workflow_denylist_status"), (Answer{false, R"("workspace lock poisoned")"}));
}

TEST_F(DenylistCommands, ALinkIsNeitherFollowedNorReplaced) {
  load();
  veltrix::testing::TempDir outside;
  write_file(outside / "list.yaml", "blocked:\n- a\n");
  std::filesystem::create_symlink(outside / "list.yaml", file());
  const Answer refused{false, json_text("artifact path escapes the data folder: workflow-type-denylist.yaml")};
  EXPECT_EQ(send("workflow_denylist"), refused);
  EXPECT_EQ(save("[]", json_text(hash_of("blocked:\n- a\n"))), refused);
  EXPECT_TRUE(blocked_workflow_types(root).empty());
  EXPECT_FALSE(denylist_push_blocked(root));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_file(outside / "list.yaml"), "blocked:\n- a\n");
}

TEST_F(DenylistCommands, TheBlockedSetIsTheListAsWritten) {
  files({{"workflow-type-denylist.yaml", "blocked:\n- Ctx\n- global\n- Ctx\n"}});
  EXPECT_EQ(blocked_workflow_types(root), (std::set<std::string>{"Ctx", "global"}));
  EXPECT_TRUE(blocked_workflow_types("").empty());
  EXPECT_TRUE(denylist_push_blocked(root));  // it lists what a save would refuse
}

TEST(DenylistPushBlocked, Table) {
  veltrix::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    bool blocked;
  };
  const Case cases[] = {
      {"sound", "blocked:\n- a\n", false},
      {"empty", "", false},
      {"a lone marker", "blocked:\n- a\n<<<<<<< mine\n", true},
      {"broken YAML", "blocked: [\n", true},
      {"failing validation", "blocked:\n- A\n", true},
      {"a repeat", "blocked:\n- a\n- a\n", true},
      {"not UTF-8", "blocked:\n- \xFF\n", false},
  };
  for (const auto& [name, text, blocked] : cases) {
    SCOPED_TRACE(name);
    write_file(dir / "workflow-type-denylist.yaml", text);
    EXPECT_EQ(denylist_push_blocked(dir.path()), blocked);
  }
  std::filesystem::remove(dir / "workflow-type-denylist.yaml");
  EXPECT_FALSE(denylist_push_blocked(dir.path()));
  std::filesystem::create_directories(dir / "workflow-type-denylist.yaml");
  EXPECT_FALSE(denylist_push_blocked(dir.path()));
}

class DenylistStatus : public ::testing::Test {
 protected:
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
};

TEST_F(DenylistStatus, TheStatusAndThePushRefusal) {
  const std::string sound = "blocked:\n- a\n";
  auto clone = repos.published_clone({{"workflow-type-denylist.yaml", sound}});
  using Status = CategoriesRegistryStatusDto;
  using PushOp = std::expected<PushOperation, std::string>;
  EXPECT_EQ(denylist_pr_status(git, clone, 7), (Status{false, std::nullopt, false, 7}));
  EXPECT_EQ(ensure_denylist_publishable(git, clone), PushOp(std::nullopt));

  write_file(clone / "workflow-type-denylist.yaml", "blocked:\n- Ctx\n");
  EXPECT_EQ(denylist_pr_status(git, clone, std::nullopt), (Status{true, RegistryOpDto::Update, true, std::nullopt}));
  EXPECT_EQ(blocked_workflow_types(clone), (std::set<std::string>{"Ctx"}));

  write_file(clone / "workflow-type-denylist.yaml", "blocked:\n<<<<<<< HEAD\n- a\n=======\n- b\n>>>>>>> x\n");
  EXPECT_TRUE(denylist_pr_status(git, clone, std::nullopt)->blocked_invalid);
  EXPECT_EQ(ensure_denylist_publishable(git, clone),
            PushOp(PushOperation(std::unexpect, std::string("The workflow-type denylist has conflict markers or does not validate "
                                              "— resolve it before pushing."))));

  write_file(clone / "workflow-type-denylist.yaml", "blocked:\n- b\n");
  EXPECT_EQ(ensure_denylist_publishable(git, clone), PushOp(RegistryOpDto::Update));
  std::filesystem::remove(clone / "workflow-type-denylist.yaml");
  EXPECT_EQ(denylist_pr_status(git, clone, std::nullopt), (Status{true, RegistryOpDto::Delete, false, std::nullopt}));
}

TEST_F(DenylistStatus, OutsideARepositoryNothingCounts) {
  auto clone = repos.published_clone({{"README.md", "x\n"}});
  write_file(clone / "workflow-type-denylist.yaml", "<<<<<<< a\n");
  EXPECT_EQ(denylist_pr_status(git, clone, std::nullopt),
            (CategoriesRegistryStatusDto{true, RegistryOpDto::Create, true, std::nullopt}));
  std::filesystem::rename(clone / ".git", repos.root() / "moved.git");
  EXPECT_EQ(denylist_pr_status(git, clone, 2), (CategoriesRegistryStatusDto{false, std::nullopt, false, 2}));
}

class DenylistStatusCommand : public testing::DataFolderTest {};

TEST_F(DenylistStatusCommand, AnswersFromABlockingWorkerWithThePendingPullRequest) {
  veltrix::testing::GitRepos repos;
  auto clone = repos.published_clone({{"README.md", "x\n"}}, "data");
  std::filesystem::remove_all(root);
  std::filesystem::rename(clone, root);
  write_file(root / "workflow-type-denylist.yaml", "blocked:\n- a\n- a\n");
  load();
  (*app().state<pr::ManagedPrRuntime>()->lock())->files["workflow-type-denylist.yaml"].pending_pr = 31;
  EXPECT_EQ(send("workflow_denylist_status"),
            (Answer{true, R"({"divergent_from_main":true,"operation":"create","blocked_invalid":true,"in_pr":31})"}));
  testing::poison(*app().state<pr::ManagedPrRuntime>());
  EXPECT_EQ(send("workflow_denylist_status"),
            (Answer{true, R"({"divergent_from_main":true,"operation":"create","blocked_invalid":true,"in_pr":null})"}));
}

}  // namespace
}  // namespace veltrix_lib::commands::workflow_denylist
