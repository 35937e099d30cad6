// The pull-request status of the two root side files, categories.yaml and
// memory-meta.yaml: the shared status outside a repository, the push operations with
// their refusals, and the status commands with the pending pull request of the
// runtime, through the command table.
#include "app/side_files/status.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/side_file_status.hpp"
#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/pr/runtime.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Answer;
using ipc::dto::root_sidecars::RegistryOpDto;
using veltrix::testing::write_file;
using Status = CategoriesRegistryStatusDto;
using PushOp = std::expected<PushOperation, std::string>;

// One root side file with what its status and push operation need.
struct RootFile {
  // Joined to a clone's root for writing the file, and also the key under which the runtime keeps
  // the file's pending pull request.
  std::string name;
  std::string command;
  RootSidecarStatusOf status;
  // The results are nested: the refusal text is the error of the inner PushOperation, while
  // PushOp's own error string is separate. The comparisons below therefore tell a refused push
  // from a call that failed.
  PushOp (*push_op)(const git::GitRunner&, const std::filesystem::path&);
  std::string sound;        // parses and validates
  std::string other_sound;  // as sound, other content
  std::string invalid;      // parses, does not validate
  std::string refusal;
};

// The order counts: the command tests take the sound texts by index, 0 for categories.yaml and 1
// for memory-meta.yaml.
const RootFile kFiles[] = {
    {"categories.yaml", "categories_registry_status", &categories::categories_file_status,
     &categories::registry_push_op, "content:\n- {key: api, label: API}\n", "content:\n- {key: ops, label: Ops}\n",
     "content:\n- {key: A, label: Upper}\n",
     "The categories registry has conflict markers or does not validate — resolve it before pushing."},
    {"memory-meta.yaml", "memory_meta_status", &memory_meta::memory_meta_file_status,
     &memory_meta::memory_meta_push_op, "memories:\n- {context: global, featured: true}\n",
     "memories:\n- {context: global, draft: true}\n", "memories:\n- {context: global, category: A}\n",
     "The memory metadata sidecar has conflict markers or does not validate — resolve it before pushing."},
};

const std::string kMarkers = "<<<<<<< ours\na: 1\n=======\na: 2\n>>>>>>> theirs\n";

class RootSidecarStatus : public ::testing::Test {
 protected:
  // Declared before `git`, because members are initialised in declaration order and the runner is
  // built from this object's environment.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
};

TEST_F(RootSidecarStatus, WithoutARepositoryNothingCountsButThePullRequest) {
  for (const RootFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    // The command is part of the folder name, so each round gets its own clone beside the earlier
    // one.
    auto clone = repos.published_clone({{file.name, file.sound}}, "clone-" + file.command);
    write_file(clone / file.name, kMarkers);
    // The baseline with a repository: the markers differ from the published text (an update) and
    // also block the push. Without this line the false values below could come from the file
    // instead of the absent repository.
    EXPECT_EQ(file.status(git, clone, 5), (Status{true, RegistryOpDto::Update, true, 5}));
    // Moving `.git` away leaves the working file with its markers in place, so the changed answer
    // depends on the repository alone.
    std::filesystem::rename(clone / ".git", clone.parent_path() / (file.command + ".git"));
    EXPECT_EQ(file.status(git, clone, 5), (Status{false, std::nullopt, false, 5}));
    // A `.git` file, as in a linked worktree, is no repository either.
    write_file(clone / ".git", "gitdir: " + (clone.parent_path() / (file.command + ".git")).string() + "\n");
    EXPECT_EQ(file.status(git, clone, 5), (Status{false, std::nullopt, false, 5}));
    // An empty root is accepted as well and gives the same neutral status. The number changes from
    // 5 to 6 to show that it is passed through from the argument.
    EXPECT_EQ(file.status(git, "", 6), (Status{false, std::nullopt, false, 6}));
  }
}

// An unchanged file and a changed one both carry the number 9, so a pull request does not imply a
// divergence, nor does the lack of a divergence hide it.
TEST_F(RootSidecarStatus, ThePendingPullRequestPassesWhateverTheDivergence) {
  for (const RootFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    auto clone = repos.published_clone({{file.name, file.sound}}, "clone-" + file.command);
    EXPECT_EQ(file.status(git, clone, 9), (Status{false, std::nullopt, false, 9}));
    write_file(clone / file.name, file.other_sound);
    EXPECT_EQ(file.status(git, clone, 9), (Status{true, RegistryOpDto::Update, false, 9}));
  }
}

TEST_F(RootSidecarStatus, PushOperationsAnswerTheOperationOrRefuse) {
  for (const RootFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    auto clone = repos.published_clone({{file.name, file.sound}}, "clone-" + file.command);
    // Two steps: `std::unexpect` builds an inner result that holds the refusal, and the outer
    // result then wraps it as its value.
    const PushOp refused(PushOperation(std::unexpect, file.refusal));
    EXPECT_EQ(file.push_op(git, clone), PushOp(std::nullopt));
    // Extra CRLF line ends at the end change the bytes but are not a change to push, so the answer
    // stays empty.
    write_file(clone / file.name, file.sound + "\r\n\r\n");
    EXPECT_EQ(file.push_op(git, clone), PushOp(std::nullopt));
    write_file(clone / file.name, file.other_sound);
    EXPECT_EQ(file.push_op(git, clone), PushOp(RegistryOpDto::Update));
    // Four ways to be blocked: full markers, content that parses but does not validate, a YAML
    // list that is not closed, and a lone marker with no line end after it.
    for (const std::string& broken : {kMarkers, file.invalid, std::string("- [unclosed\n"), std::string("<<<<<<<")}) {
      SCOPED_TRACE(broken);
      write_file(clone / file.name, broken);
      EXPECT_EQ(file.push_op(git, clone), refused);
    }
    // Not UTF-8: unreadable as text, so not blocked; it differs from main.
    write_file(clone / file.name, "a: \xFF\n");
    EXPECT_EQ(file.push_op(git, clone), PushOp(RegistryOpDto::Update));
    std::filesystem::remove(clone / file.name);
    // The published file is gone from the working folder, which is a deletion to push and not a
    // refusal for an unreadable file.
    EXPECT_EQ(file.push_op(git, clone), PushOp(RegistryOpDto::Delete));

    // This repository was published without the side file, so a sound file on disk is a creation,
    // where the first clone gave an update.
    auto fresh = repos.published_clone({{"README.md", "x\n"}}, "fresh-" + file.command);
    write_file(fresh / file.name, file.sound);
    EXPECT_EQ(file.push_op(git, fresh), PushOp(RegistryOpDto::Create));
  }
}

class RootSidecarStatusCommands : public testing::DataFolderTest {
 protected:
  // Makes a published clone the data folder of the application, so that the commands have a main
  // to compare with.
  void clone_as_data_folder(const std::map<std::string, std::string>& files) {
    auto clone = repos.published_clone(files, "data");
    // The fixture's folder must go first, as a folder cannot be renamed onto one that has content.
    std::filesystem::remove_all(root);
    std::filesystem::rename(clone, root);
    // Loaded after the move, so that the workspace is read from the clone.
    load();
  }
  veltrix::testing::GitRepos repos;
};

TEST_F(RootSidecarStatusCommands, AnswerWithThePendingPullRequestUnlessTheRuntimeIsPoisoned) {
  clone_as_data_folder({{"categories.yaml", kFiles[0].sound}, {"memory-meta.yaml", kFiles[1].sound}});
  // Both files change after the load, and the answers below still show it: the status comes from
  // the disk and not from what was loaded.
  write_file(root / "categories.yaml", kMarkers);
  std::filesystem::remove(root / "memory-meta.yaml");
  {
    // The block ends the lock before the commands that read this runtime are sent. The third
    // entry, 14, belongs to another file and must appear in neither answer.
    auto held = app().state<pr::ManagedPrRuntime>()->lock();
    (*held)->files["categories.yaml"].pending_pr = 12;
    (*held)->files["memory-meta.yaml"].pending_pr = 13;
    (*held)->files["contexts/x/memories/AGENTS.md"].pending_pr = 14;
  }
  // The two prefixes stop right before the number, so that the same text serves with 12 or 13 at
  // first and with null after the poisoning.
  const std::string categories = R"({"divergent_from_main":true,"operation":"update","blocked_invalid":true,"in_pr":)";
  const std::string memory = R"({"divergent_from_main":true,"operation":"delete","blocked_invalid":false,"in_pr":)";
  EXPECT_EQ(send("categories_registry_status"), (Answer{true, categories + "12}"}));
  EXPECT_EQ(send("memory_meta_status"), (Answer{true, memory + "13}"}));
  // A poisoned runtime costs just the pull-request number: the commands still succeed and the
  // other three fields keep their values.
  testing::poison(*app().state<pr::ManagedPrRuntime>());
  EXPECT_EQ(send("categories_registry_status"), (Answer{true, categories + "null}"}));
  EXPECT_EQ(send("memory_meta_status"), (Answer{true, memory + "null}"}));
}

// Unlike the runtime, the workspace lock is essential to these commands, so its poisoning is an
// error answer rather than a null field.
TEST_F(RootSidecarStatusCommands, APoisonedWorkspaceFailsBothCommands) {
  load();
  testing::poison(*workspace());
  for (const RootFile& file : kFiles) {
    SCOPED_TRACE(file.command);
    EXPECT_EQ(send(file.command), (Answer{false, R"("workspace lock poisoned")"}));
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
