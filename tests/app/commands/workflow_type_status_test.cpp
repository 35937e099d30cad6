// The pull-request status of the workflow-type files on a real clone with a fetched
// `origin/main`: the push-blocked JSON test, the rows the command lists, the push
// operation's refusal, and the asynchronous command with a placed pull-request record.
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/pr/publishable.hpp"
#include "app/side_files/origins.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/pr/runtime.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/as_nobody.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::workflow_type {
namespace {

using veltrix::testing::write_file;

const std::string kValid = R"({"id":"v","name":"V"})";
// Conflict markers as git leaves them in a merged file. The lines around them look like JSON, but
// the whole text does not parse.
const std::string kMarked = "{\n<<<<<<< ours\n  \"id\": \"a\"\n=======\n  \"id\": \"b\"\n>>>>>>> theirs\n}\n";

// Builds an expected row with the path derived from the slug: `a` gives
// `contexts/a/workflow-type.json`.
WorkflowTypePrStatusDto row(std::string slug, bool divergent, std::optional<RegistryOpDto> operation, bool blocked,
                            std::optional<std::uint32_t> in_pr = std::nullopt) {
  return {slug, "contexts/" + slug + "/workflow-type.json", divergent, operation, blocked, in_pr};
}

TEST(WorkflowTypePushBlocked, AnyJsonValuePasses) {
  veltrix::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    bool blocked;
  };
  // The question is whether the text parses as JSON, not whether it is a usable workflow type, so
  // an array passes. A byte-order mark blocks even before a good object, while an invalid byte
  // inside a string does not.
  const Case cases[] = {
      {"a type file", kValid, false},
      {"a repeated key", R"({"id":"a","id":"b"})", false},  // JSON, though not a valid type file
      {"another value", "[1, 2]", false},
      {"schema 2", R"({"schema_version":2})", false},
      {"a conflict marker", kMarked, true},
      {"a lone marker line", "<<<<<<< x\n", true},
      {"not JSON", "{", true},
      {"empty", "", true},
      {"a byte-order mark", "\xEF\xBB\xBF{}", true},
      {"not UTF-8", "\"\xFF\"", false},
  };
  for (const auto& [name, text, blocked] : cases) {
    SCOPED_TRACE(name);
    write_file(dir / "contexts/x/workflow-type.json", text);
    EXPECT_EQ(workflow_type_push_blocked(dir.path(), "contexts/x/workflow-type.json"), blocked);
  }
  // A missing file does not block, which is what lets a deletion be pushed.
  EXPECT_FALSE(workflow_type_push_blocked(dir.path(), "contexts/none/workflow-type.json"));
  std::filesystem::remove(dir / "contexts/x/workflow-type.json");
  std::filesystem::create_symlink(dir / "elsewhere.json", dir / "contexts/x/workflow-type.json");
  // The link's target holds text that would block if it were read, so the unblocked answer shows
  // that the link was not followed.
  write_file(dir / "elsewhere.json", "{");
  EXPECT_FALSE(workflow_type_push_blocked(dir.path(), "contexts/x/workflow-type.json"));  // never read through
}

class WorkflowTypeStatus : public ::testing::Test {
 protected:
  // Must stay the first member: `git` and `clone` are both initialised from it.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  // `a` is already broken in the published state, so it can be blocked without differing from
  // main.
  std::filesystem::path clone = repos.published_clone({
      {"contexts/a/workflow-type.json", kMarked},
      {"contexts/v/workflow-type.json", kValid},
      {"contexts/changed/workflow-type.json", kValid},
      {"contexts/gone/workflow-type.json", kValid},
  });
};

TEST_F(WorkflowTypeStatus, RowsAndThePushRefusal) {
  // These edits are never committed: the status compares the working files with main, not the last
  // commit.
  write_file(clone / "contexts/changed/workflow-type.json", R"({"id":"changed","name":"C"})");
  std::filesystem::remove(clone / "contexts/gone/workflow-type.json");
  write_file(clone / "contexts/new/workflow-type.json", "{");
  write_file(clone / "contexts/v/origins.yaml", "match_origins: []\n");  // another side file: no row

  // The pull-request number is passed through to the row as given. `a` is blocked although it
  // equals main, so the two flags are independent.
  EXPECT_EQ(workflow_type_file_status(git, clone, "a", 5), row("a", false, std::nullopt, true, 5));
  EXPECT_EQ(workflow_type_file_status(git, clone, "v", std::nullopt), row("v", false, std::nullopt, false));

  // Taken after the edits above, because the status call below gets this list as an argument.
  const auto ahead = publishable::files_ahead_of_main_impl(git, clone).value();
  pr::FilePrStates records;
  records["contexts/a/workflow-type.json"].pending_pr = 5;
  // `v` has a pending pull request but neither differs from main nor is blocked, so it gets no
  // row: a record alone does not list a file.
  records["contexts/v/workflow-type.json"].pending_pr = 6;
  // Rows come in slug order. `a` is listed only because it is blocked, and `new` is both a
  // creation and blocked, since its text is `{`.
  EXPECT_EQ(workflow_types_pr_status_inner(git, clone, ahead, records),
            (std::vector<WorkflowTypePrStatusDto>{row("a", false, std::nullopt, true, 5),
                                                  row("changed", true, RegistryOpDto::Update, false),
                                                  row("gone", true, RegistryOpDto::Delete, false),
                                                  row("new", true, RegistryOpDto::Create, true)}));
  // An empty clone path gives an empty list, not a failure.
  EXPECT_TRUE(workflow_types_pr_status_inner(git, "", ahead, records)->empty());

  using PushOp = std::expected<PushOperation, std::string>;
  // The refusal is the inner result's error, held as the value of an outer result that succeeded.
  // A caller has to look at both levels.
  EXPECT_EQ(workflow_type_push_op(git, clone, "a"),
            PushOp(PushOperation(std::unexpect, std::string("The workflow type of a has conflict markers or is not valid JSON — "
                                              "resolve it before pushing."))));
  // No operation means there is nothing to push: the file equals main.
  EXPECT_EQ(workflow_type_push_op(git, clone, "v"), PushOp(std::nullopt));
  EXPECT_EQ(workflow_type_push_op(git, clone, "changed"), PushOp(RegistryOpDto::Update));
  EXPECT_EQ(workflow_type_push_op(git, clone, "gone"), PushOp(RegistryOpDto::Delete));
  // `contexts/../workflow-type.json` would resolve to this broken file. The answer names the
  // context instead of conflict markers, so the slug is refused before the file's text counts.
  write_file(clone / "workflow-type.json", "{");
  EXPECT_EQ(workflow_type_push_op(git, clone, ".."), PushOp(PushOperation(std::unexpect, std::string("context .. does not exist"))));
}

// A `contexts` that cannot be listed is no "no contexts": the broken files inside would
// drop out of both side-file statuses. Both fail with the folder's name.
TEST_F(WorkflowTypeStatus, ContextsThatCannotBeListedFailBothSideFileStatuses) {
  // With this file, each of the two statuses has a broken file it would lose if the folder were
  // taken as empty.
  write_file(clone / "contexts/a/origins.yaml", "<<<<<<< x\n");
  const std::filesystem::path contexts = clone / "contexts";
  // "nobody" may reach the clone but not list its contexts.
  for (auto folder = clone; folder != repos.root().parent_path(); folder = folder.parent_path()) {
    // Goes from the clone up to and including the root of the test repositories, so that each
    // folder on the way can be entered by another user.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  // Leaves the folder to its owner alone.
  std::filesystem::permissions(contexts, std::filesystem::perms(0700));
  const std::string failure = "read " + contexts.string() + ": Permission denied";
  // The owner may still list the folder, and root ignores the mode, so the calls run as another
  // user. The codes 1 and 2 tell which status gave a different answer.
  EXPECT_EQ(veltrix::testing::exit_code_as_nobody([&] {
              if (workflow_types_pr_status_inner(git, clone, {}, {}) != std::unexpected(failure)) return 1;
              if (origins::origins_pr_status_inner(git, clone, {}, {}) != std::unexpected(failure)) return 2;
              return 0;
            }),
            0);
  // With the folder readable again, the same calls list the broken files, so the failures above
  // came from the permissions alone.
  std::filesystem::permissions(contexts, std::filesystem::perms(0755));
  EXPECT_EQ(workflow_types_pr_status_inner(git, clone, {}, {}),
            std::vector<WorkflowTypePrStatusDto>{row("a", false, std::nullopt, true)});
  const auto origins = origins::origins_pr_status_inner(git, clone, {}, {});
  // Stops the test on a failure, because the lines below dereference the result.
  ASSERT_TRUE(origins.has_value()) << origins.error();
  ASSERT_EQ(origins->size(), 1u);
  EXPECT_EQ(origins->front().context, "a");
  EXPECT_TRUE(origins->front().blocked_invalid);
}

class WorkflowTypeStatusCommand : public testing::DataFolderTest {};

TEST_F(WorkflowTypeStatusCommand, AnswersFromABlockingWorker) {
  veltrix::testing::GitRepos repos;
  auto clone = repos.published_clone({{"contexts/a/workflow-type.json", kMarked},
                                      {"contexts/v/workflow-type.json", kValid}},
                                     "data");
  // The clone takes the place of the fixture's data folder. Renaming a directory onto another one
  // works only when that one is empty, so the old folder is removed first.
  std::filesystem::remove_all(root);
  std::filesystem::rename(clone, root);
  write_file(root / "contexts/fresh/workflow-type.json", kValid);
  // Loaded only once the clone and the new file are in place.
  load();
  // `a` is listed as blocked and `fresh` as a creation. `v` equals main and is left out.
  EXPECT_EQ(send("workflow_types_pr_status"),
            (ipc::Answer{true, R"([{"context":"a","relative_path":"contexts/a/workflow-type.json",)"
                               R"("divergent_from_main":false,"operation":null,"blocked_invalid":true,"in_pr":null},)"
                               R"({"context":"fresh","relative_path":"contexts/fresh/workflow-type.json",)"
                               R"("divergent_from_main":true,"operation":"create","blocked_invalid":false,"in_pr":null}])"}));
  (*app().state<pr::ManagedPrRuntime>()->lock())->files["contexts/fresh/workflow-type.json"].pending_pr = 8;
  // The lock above is a temporary that ends with its own statement, so it is not held while the
  // command runs.
  EXPECT_NE(send("workflow_types_pr_status").json.find(R"("in_pr":8)"), std::string::npos);
  // With the records poisoned, the command still answers, only without the pull-request numbers.
  testing::poison(*app().state<pr::ManagedPrRuntime>());
  const ipc::Answer without = send("workflow_types_pr_status");
  EXPECT_TRUE(without.ok);
  EXPECT_EQ(without.json.find(R"("in_pr":8)"), std::string::npos);
}

}  // namespace
}  // namespace veltrix_lib::commands::workflow_type
