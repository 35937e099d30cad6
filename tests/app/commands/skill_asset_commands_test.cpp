// The skill-asset commands through the application's command table on a real data
// folder: what the writers hand to the targets through a recording distribution, the
// reveal through the recording launcher, and the locks and gate they answer to.
#include "app/commands/skill_asset_commands.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_folder/boot.hpp"
#include "app/lib/desktop.hpp"
#include "app/repository/access.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

namespace fs = std::filesystem;
using ipc::Answer;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::repository_refusal;

// Must name the same skill as `skill_id` of the fixture, since the recording push compares the id
// it receives with that one.
constexpr std::string_view kId = R"({"kind":"skill","context":{"kind":"global"},"slug":"s"})";
const Answer kNull{true, "null"};

// `members` is joined on right after the id, so it is either empty or starts with a comma. For
// `,"rel":"new.md"` the result is {"id":{...},"rel":"new.md"}.
std::string args(std::string_view members) { return R"({"id":)" + std::string(kId) + std::string(members) + "}"; }

// The distribution's calls as "push <data-relative path>" and "remove <rel>", with the
// answer each gives and an optional throw.
struct RecordedDistribution {
  // Guards `calls`, so that a command may run its distribution on another thread than the test.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Success by default, as an `expected` without a value type starts without an error.
  std::expected<void, std::string> answer;
  bool throws = false;

  void record(std::string call) {
    {
      std::lock_guard lock(mutex);
      // Logged before the throw below, so that a test can see the call even when it fails.
      calls.push_back(std::move(call));
    }
    if (throws) throw std::runtime_error("the targets went away");
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    // Empties the list as it hands it over, so each case in a loop sees its own calls and not
    // those of the case before.
    return std::exchange(calls, {});
  }
};

class SkillAssetCommands : public testing::DataFolderTest {
 protected:
  // Puts one skill with one asset, docs/a.md, on disk and loads it. The distribution is put in
  // place before any test sends a command, so no command reaches real targets.
  SkillAssetCommands() {
    files({{"contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\nBody\n"},
           {"contexts/global/skills/s/docs/a.md", "a"}});
    load();
    auto seam = std::make_shared<AssetDistribution>();
    // The lambdas reach `recorded` and `skill_id` through `this`. Both are declared further down
    // but are initialised before the constructor's body runs.
    seam->push = [this](lib::App&, sync::ManagedSyncRuntime&, const fs::path& data_root,
                        const veltrix::model::ArtifactId& skill, const std::string& path) {
      EXPECT_EQ(data_root, root);
      EXPECT_EQ(veltrix::model::debug_text(skill), veltrix::model::debug_text(skill_id));
      recorded->record("push " + path);
      return recorded->answer;
    };
    // The path here is relative to the skill's folder, while push gets one relative to the data
    // folder. The recorded texts keep this difference: "remove docs/a.md" but "push
    // contexts/global/skills/s/A.md".
    seam->remove = [this](lib::App&, sync::ManagedSyncRuntime&, const fs::path&, const veltrix::model::ArtifactId&,
                          const std::string& rel) {
      recorded->record("remove " + rel);
      return recorded->answer;
    };
    app().manage(std::move(seam));
  }

  fs::path skill_dir() const { return root / "contexts/global/skills/s"; }

  const veltrix::model::ArtifactId skill_id{
      veltrix::model::ArtifactId::Skill{veltrix::model::context_scope::Context::global(), "s"}};
  std::shared_ptr<RecordedDistribution> recorded = std::make_shared<RecordedDistribution>();
};

TEST_F(SkillAssetCommands, EachWriterHandsItsChangeToTheTargets) {
  struct Case {
    const char* command;
    std::string members;
    std::vector<std::string> calls;
  };
  // The cases share one folder and build on each other: the last deletes the new.md that the first
  // created, so their order must stay.
  for (const Case& c : {
           Case{"create_skill_asset", R"(,"rel":"new.md")", {"push contexts/global/skills/s/new.md"}},
           Case{"save_skill_asset", R"(,"rel":"docs/b.md","text":"b")", {"push contexts/global/skills/s/docs/b.md"}},
           Case{"rename_skill_asset", R"(,"from":"docs/a.md","to":"A.md")",
                {"remove docs/a.md", "push contexts/global/skills/s/A.md"}},
           Case{"delete_skill_asset", R"(,"rel":"new.md")", {"remove new.md"}},
       }) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(send(c.command, args(c.members)), kNull);
    EXPECT_EQ(recorded->taken(), c.calls);
  }
  // new.md is deleted and docs/a.md has become A.md, which leaves two files. SKILL.md is in the
  // folder too but is not listed, since it is not an asset.
  EXPECT_EQ(send("list_skill_assets", args("")), (Answer{true, R"(["A.md","docs/b.md"])"}));
}

// The set answer holds for both calls, so the push fails as well. The command still succeeds,
// because the move on disk is done and failures of the targets do not undo it.
TEST_F(SkillAssetCommands, AFailedRemovalStillPushesTheMovedFile) {
  recorded->answer = std::unexpected(std::string("the removal failed"));
  EXPECT_EQ(send("rename_skill_asset", args(R"(,"from":"docs/a.md","to":"b.md")")), kNull);
  // The old path goes first and the new one second, and an error of the first does not stop the
  // second.
  EXPECT_EQ(recorded->taken(), (std::vector<std::string>{"remove docs/a.md", "push contexts/global/skills/s/b.md"}));
  EXPECT_EQ(read_file(skill_dir() / "b.md"), "a");
}

// The disk step comes before the distribution, so an error there ends the command with nothing
// recorded for the targets.
TEST_F(SkillAssetCommands, AFailedDiskStepReachesNoTarget) {
  struct Case {
    const char* command;
    std::string members;
    std::string error;
  };
  const std::string canonical = "`SKILL.md` is the skill's canonical file, not an asset";
  // The errors are of different kinds: an existing asset that a create must not overwrite, the
  // reserved canonical file, and two system errors that name the full paths.
  for (const Case& c : {
           Case{"create_skill_asset", R"(,"rel":"docs/a.md")", "an asset already exists at docs/a.md"},
           Case{"save_skill_asset", R"(,"rel":"SKILL.md","text":"x")", canonical},
           Case{"rename_skill_asset", R"(,"from":"gone.md","to":"x.md")",
                "rename " + (skill_dir() / "gone.md").string() + " -> " + (skill_dir() / "x.md").string() +
                    ": No such file or directory"},
           Case{"delete_skill_asset", R"(,"rel":"gone.md")",
                "remove " + (skill_dir() / "gone.md").string() + ": No such file or directory"},
       }) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(send(c.command, args(c.members)), (Answer{false, json_text(c.error)}));
    EXPECT_EQ(recorded->taken(), std::vector<std::string>{});
  }
}

// An error that the distribution returns is ignored, as the renaming test shows, but an exception
// becomes the command's own error with a prefix.
TEST_F(SkillAssetCommands, AThrowingDistributionFailsTheCommandButKeepsTheDiskChange) {
  recorded->throws = true;
  EXPECT_EQ(send("save_skill_asset", args(R"(,"rel":"docs/a.md","text":"new")")),
            (Answer{false, json_text("distribution task failed: the targets went away")}));
  // The write is not rolled back: the new text stays although the caller is told of a failure.
  EXPECT_EQ(read_file(skill_dir() / "docs/a.md"), "new");
  EXPECT_EQ(recorded->taken(), std::vector<std::string>{"push contexts/global/skills/s/docs/a.md"});
}

TEST_F(SkillAssetCommands, RevealShowsTheSkillsOwnFileOrReportsTheLauncher) {
  // With both programs installed, a single launch is enough, and it receives the file's URI in the
  // argument form of a D-Bus string array.
  test_app.launches->installed = {"dbus-send", "xdg-open"};
  EXPECT_EQ(send("reveal_skill_file", args(R"(,"rel":"SKILL.md")")), kNull);
  ASSERT_EQ(test_app.launches->ran.size(), 1u);
  const auto& argv = test_app.launches->ran[0];
  EXPECT_NE(std::ranges::find(argv, "array:string:" + lib::file_uri(skill_dir() / "SKILL.md")), argv.end());

  // With neither installed, the error names xdg-open, the last one tried.
  test_app.launches->installed = {};
  EXPECT_EQ(send("reveal_skill_file", args(R"(,"rel":"docs/a.md")")),
            (Answer{false, json_text("launch the file manager: xdg-open is not installed")}));
  // In the JSON text the doubled backslash stands for one, so the path is `a\b`. The launcher is
  // still absent here, yet the answer is about the path, so the path is checked first.
  EXPECT_EQ(send("reveal_skill_file", args(R"(,"rel":"a\\b")")),
            (Answer{false, json_text("\"a\\b\" must use `/` separators, not `\\`")}));

  // Without a data folder the path would be taken against the working folder.
  test_app.launches->installed = {"dbus-send", "xdg-open"};
  // Drops the launch recorded above; otherwise the last check of this test could not show that
  // nothing was launched.
  test_app.launches->ran.clear();
  // Replaces the loaded workspace by the empty one, which has no root. The command must refuse
  // before it builds a path.
  ASSERT_TRUE(install_workspace(app(), veltrix::workspace::Workspace::empty()));
  EXPECT_EQ(send("reveal_skill_file", args(R"(,"rel":"SKILL.md")")),
            (Answer{false, json_text("No data folder is bound. Reconfigure your Veltrix data folder to continue.")}));
  EXPECT_TRUE(test_app.launches->ran.empty() && test_app.launches->started.empty());
}

TEST_F(SkillAssetCommands, APoisonedWorkspaceAnswersEveryCommandAndWritesNothing) {
  // The constructor has already loaded the data folder, so the commands would work if the lock
  // were not poisoned.
  testing::poison(*workspace());
  const Answer poisoned{false, json_text(kWorkspacePoisoned)};
  struct Case {
    const char* command;
    std::string members;
  };
  // Readers, the reveal and writers alike take the workspace lock before they do anything else, so
  // they give the same answer.
  for (const Case& c : {
           Case{"list_skill_assets", ""},
           Case{"read_skill_asset", R"(,"rel":"docs/a.md")"},
           Case{"reveal_skill_file", R"(,"rel":"docs/a.md")"},
           Case{"create_skill_asset", R"(,"rel":"new.md")"},
           Case{"save_skill_asset", R"(,"rel":"docs/a.md","text":"x")"},
           Case{"rename_skill_asset", R"(,"from":"docs/a.md","to":"b.md")"},
           Case{"delete_skill_asset", R"(,"rel":"docs/a.md")"},
       }) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(send(c.command, args(c.members)), poisoned);
  }
  // The file on disk, the recorded calls and the launches are each checked, since a command could
  // answer with the error after it has already acted.
  EXPECT_EQ(read_file(skill_dir() / "docs/a.md"), "a");
  EXPECT_FALSE(fs::exists(skill_dir() / "new.md"));
  EXPECT_EQ(recorded->taken(), std::vector<std::string>{});
  EXPECT_TRUE(test_app.launches->ran.empty() && test_app.launches->started.empty());
}

TEST_F(SkillAssetCommands, OnlyTheMergeAnswersDuringRecovery) {
  data_folder::boot::mark_boot_recovery(app());
  // Refused at the gate with the reason `recovery`, before the command's body runs, so the file
  // keeps its text.
  EXPECT_EQ(send("save_skill_asset", args(R"(,"rel":"docs/a.md","text":"x")")),
            (Answer{false, repository_refusal("recovery")}));
  EXPECT_EQ(read_file(skill_dir() / "docs/a.md"), "a");
  // The disk equals the base, so just `mine` has a change and the merge is simply `b\n`. It works
  // on the three texts in the request and needs no repository.
  const std::string merge = R"({"base":"a\n","disk":"a\n","mine":"b\n"})";
  EXPECT_EQ(send("merge_three_way", merge), (Answer{true, json_text("b\n")}));
  // The same request once more through the call helper, with the application's table passed
  // explicitly.
  EXPECT_EQ(testing::call(app(), ipc::command_table(), "merge_three_way", merge, {}), (Answer{true, json_text("b\n")}));
}

TEST_F(SkillAssetCommands, TheMergeAnswersWhileTheGateIsHeldExclusively) {
  // Kept in a variable until the test ends, because the gate is held for as long as the lease
  // lives.
  auto exclusive = repository_access::try_exclusive_lease(app());
  ASSERT_THAT(exclusive, veltrix::testing::Succeeds());
  // The reason is `busy` here and `recovery` in the test above, so a caller can tell a passing
  // state from one that needs action.
  EXPECT_EQ(send("save_skill_asset", args(R"(,"rel":"docs/a.md","text":"x")")),
            (Answer{false, repository_refusal("busy")}));
  EXPECT_EQ(send("merge_three_way", R"({"base":"a\n","disk":"a\n","mine":"b\n"})"), (Answer{true, json_text("b\n")}));
}

}  // namespace
}  // namespace veltrix_lib::commands::skill_assets
