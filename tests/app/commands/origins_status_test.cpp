// The pull-request status of the origins files on a real clone with a fetched
// `origin/main`: the blocked test, each row of the shared decision table, the push
// operation, the ahead set they start from, and the asynchronous command with a
// placed pull-request record.
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/side_files/origins.hpp"
#include "app/pr/publishable.hpp"
#include "app/side_files/status.hpp"
#include "app/pr/runtime.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands::origins {
namespace {

using ipc::dto::root_sidecars::RegistryOpDto;
using veltrix::testing::write_file;

// The sound text has one entry and is what most files hold on main. The marked text carries a full
// set of conflict markers.
const std::string kSound = "match_origins:\n  - https://h/t/r\n";
const std::string kMarked = "match_origins:\n<<<<<<< ours\n  - https://h/a\n=======\n  - https://h/b\n>>>>>>> theirs\n";

// The files given to published_clone are the state of main. Tests then edit the working tree, and
// every divergence comes from those edits.
class OriginsStatus : public ::testing::Test {
 protected:
  veltrix::testing::GitRepos repos;
  // Members are initialised in declaration order, so repos must stay above git and clone, which
  // both draw on it.
  git::GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({
      {"contexts/same/origins.yaml", kSound},
      {"contexts/marked/origins.yaml", kMarked},
      {"contexts/changed/origins.yaml", kSound},
      {"contexts/gone/origins.yaml", kSound},
      {"contexts/crlf/origins.yaml", kSound},
  });

  // An error in the result makes value() throw, which fails the test instead of comparing a
  // default row.
  OriginsPrStatusDto status(std::string_view slug, std::optional<std::uint32_t> in_pr = std::nullopt) {
    return origins_file_status(git, clone, slug, in_pr).value();
  }
  // Derives the path from the slug, so an expected row names only what the decision gave:
  // divergence, operation, blocked and the pull request.
  static OriginsPrStatusDto row(std::string slug, bool divergent, std::optional<RegistryOpDto> operation, bool blocked,
                                std::optional<std::uint32_t> in_pr = std::nullopt) {
    return {slug, "contexts/" + slug + "/origins.yaml", divergent, operation, blocked, in_pr};
  }
};

TEST_F(OriginsStatus, DecisionTable) {
  write_file(clone / "contexts/changed/origins.yaml", "match_origins:\n  - https://h/t/other\n");
  std::filesystem::remove(clone / "contexts/gone/origins.yaml");
  // This differs from main in its line endings and in a blank line at the end. The row below is
  // still not divergent, so neither counts as a change.
  write_file(clone / "contexts/crlf/origins.yaml", "match_origins:\r\n  - https://h/t/r\r\n\r\n");
  // Absent on main and broken at once, so the row has to carry both the create operation and the
  // blocked flag.
  write_file(clone / "contexts/new/origins.yaml", "<<<<<<< a\n");
  // Well-formed YAML that is blocked only for the token placed before the host.
  write_file(clone / "contexts/token/origins.yaml", "match_origins:\n  - ghp_x@host:t/r\n");
  // A directory stands where the file would be. It counts as no file, so the row is neither
  // divergent nor blocked.
  std::filesystem::create_directories(clone / "contexts/folder/origins.yaml");

  EXPECT_EQ(status("same"), row("same", false, std::nullopt, false));
  EXPECT_EQ(status("marked", 4), row("marked", false, std::nullopt, true, 4));  // equal to main, broken on both
  EXPECT_EQ(status("changed"), row("changed", true, RegistryOpDto::Update, false));
  // A deleted file leaves nothing to examine, so it diverges without being blocked.
  EXPECT_EQ(status("gone"), row("gone", true, RegistryOpDto::Delete, false));
  EXPECT_EQ(status("crlf"), row("crlf", false, std::nullopt, false));
  EXPECT_EQ(status("new"), row("new", true, RegistryOpDto::Create, true));
  EXPECT_EQ(status("token"), row("token", true, RegistryOpDto::Create, true));
  EXPECT_EQ(status("folder"), row("folder", false, std::nullopt, false));
  // The file exists on neither side. The pull-request number is handed through whatever the other
  // fields say.
  EXPECT_EQ(status("absent", 9), row("absent", false, std::nullopt, false, 9));

  using PushOp = std::expected<PushOperation, std::string>;
  EXPECT_EQ(origins_push_op(git, clone, "changed"), PushOp(RegistryOpDto::Update));
  EXPECT_EQ(origins_push_op(git, clone, "same"), PushOp(std::nullopt));
  // The refusal sits in the inner PushOperation while the outer result is a success: the check
  // itself ran, and its verdict is that the file must not be pushed.
  EXPECT_EQ(origins_push_op(git, clone, "marked"),
            PushOp(PushOperation(std::unexpect, std::string("The origins of marked are unreadable or have invalid UTF-8, conflict markers, "
                                        "invalid YAML, or embedded credentials — resolve them before pushing."))));

  // The rows the command lists: what is ahead of main, and whatever is blocked.
  const auto ahead = publishable::files_ahead_of_main_impl(git, clone).value();
  // Being ahead does not depend on being sound, so "new" and "token" are listed. "crlf" and
  // "folder" are not, in line with their rows above.
  EXPECT_EQ(ahead, (std::vector<std::string>{"contexts/changed/origins.yaml", "contexts/gone/origins.yaml",
                                             "contexts/new/origins.yaml", "contexts/token/origins.yaml"}));
  pr::FilePrStates records;
  // "marked" equals main, so only its blocked state brings it into the answer, with its number 4.
  // "same" is neither ahead nor blocked, so its pending number 5 does not earn it a row.
  records["contexts/marked/origins.yaml"].pending_pr = 4;
  records["contexts/same/origins.yaml"].pending_pr = 5;
  EXPECT_EQ(origins_pr_status_inner(git, clone, ahead, records),
            (std::vector<OriginsPrStatusDto>{row("changed", true, RegistryOpDto::Update, false),
                                             row("gone", true, RegistryOpDto::Delete, false),
                                             row("marked", false, std::nullopt, true, 4),
                                             row("new", true, RegistryOpDto::Create, true),
                                             row("token", true, RegistryOpDto::Create, true)}));
}

TEST_F(OriginsStatus, OutsideARepositoryNothingCounts) {
  // Moves the repository data out of the clone and leaves the working files in place, so the
  // conflict markers are still there to be found.
  std::filesystem::rename(clone / ".git", repos.root() / "moved.git");
  // The markers no longer block once there is no repository to compare with, but the number 3
  // still comes back.
  EXPECT_EQ(status("marked", 3), row("marked", false, std::nullopt, false, 3));
  // A missing repository is an empty list here and not an error.
  EXPECT_EQ(publishable::files_ahead_of_main_impl(git, clone), std::vector<std::string>{});
  // A ".git" file that points at the moved data is Git's other way to name a repository. The
  // status answers as it does with no ".git" at all.
  write_file(clone / ".git", "gitdir: " + (repos.root() / "moved.git").string() + "\n");
  EXPECT_EQ(status("marked"), row("marked", false, std::nullopt, false));
  EXPECT_EQ(root_sidecar_status(git, "", "contexts/marked/origins.yaml", 2, true), (CategoriesRegistryStatusDto{false, {}, false, 2}));
}

TEST_F(OriginsStatus, BlockedTest) {
  struct Case {
    std::string name;
    std::string text;
    bool blocked;
  };
  // The duplicate case writes one origin in two forms, over HTTPS and in the SSH short form, and
  // they count as the same. An empty file is not blocked, but an empty entry in the list is.
  const Case cases[] = {
      {"sound", kSound, false},
      {"empty", "", false},
      {"a conflict marker", "<<<<<<< x\n", true},
      {"broken YAML", "match_origins: [x\n", true},
      {"a duplicate", "match_origins:\n  - https://h/r\n  - git@h:r\n", true},
      {"a credential", "match_origins:\n  - https://u:p@h/r\n", true},
      {"an empty entry", "match_origins:\n  - ''\n", true},
      {"not UTF-8", "match_origins:\n  - https://h/\xFF\n", true},
  };
  for (const auto& [name, text, blocked] : cases) {
    SCOPED_TRACE(name);
    write_file(clone / "contexts/x/origins.yaml", text);
    // Only the clone and the relative path go in, so the verdict rests on the working file and not
    // on main. Each case overwrites the same file.
    EXPECT_EQ(origins_blocked_invalid(clone, "contexts/x/origins.yaml"), blocked);
  }
  // A missing file is not blocked, which is what lets a deletion be pushed.
  EXPECT_FALSE(origins_blocked_invalid(clone, "contexts/none/origins.yaml"));
}

class OriginsStatusCommand : public testing::DataFolderTest {};

TEST_F(OriginsStatusCommand, AnswersFromABlockingWorker) {
  veltrix::testing::GitRepos repos;
  auto clone = repos.published_clone({{"contexts/marked/origins.yaml", kMarked}}, "data");
  // The fixture's folder has to go first, since a rename onto a directory that is not empty fails.
  // load() follows the swap so that the application starts on the published clone.
  std::filesystem::remove_all(root);
  std::filesystem::rename(clone, root);
  // Written after publishing, so main lacks it and the row below says create.
  write_file(root / "contexts/fresh/origins.yaml", kSound);
  load();
  {
    auto runtime = app().state<pr::ManagedPrRuntime>();
    ASSERT_TRUE(runtime);
    (*runtime->lock())->files["contexts/fresh/origins.yaml"].pending_pr = 12;
  }
  // "fresh" is listed for being ahead and "marked" for being blocked, in path order. Missing
  // values are written as null and not left out.
  EXPECT_EQ(send("origins_pr_status"),
            (ipc::Answer{true, R"([{"context":"fresh","relative_path":"contexts/fresh/origins.yaml",)"
                               R"("divergent_from_main":true,"operation":"create","blocked_invalid":false,"in_pr":12},)"
                               R"({"context":"marked","relative_path":"contexts/marked/origins.yaml",)"
                               R"("divergent_from_main":false,"operation":null,"blocked_invalid":true,"in_pr":null}])"}));

  // A poisoned pull-request runtime gives no number and no failure.
  try {
    // The exception leaves the scope while the guard is held, and releasing the guard during
    // unwinding is what poisons the runtime.
    auto held = app().state<pr::ManagedPrRuntime>()->lock();
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(send("origins_pr_status").json.find(R"("in_pr":12)") == std::string::npos);
  // The number is lost with the poisoned state, but the rows come from Git and the files, so the
  // command still succeeds.
  EXPECT_TRUE(send("origins_pr_status").ok);
}

}  // namespace
}  // namespace veltrix_lib::commands::origins
