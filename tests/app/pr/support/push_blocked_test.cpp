// The artifact files a change set must not push, on real files: an artifact's own file
// by validation, encoding and markers, its other files by markers only.
#include "app/pr/support/push_blocked.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/save.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::support {
namespace {

namespace scope = veltrix::model::context_scope;
using create::ExpandedOp;
using ipc::dto::pr::PrFileOp;
using ::testing::StartsWith;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::SucceedsWith;
using veltrix::testing::write_file;
using Paths = std::vector<std::string>;

// Hands lists of file operations to the push check and compares the paths it holds back. The
// fixture writes one folder of good, invalid, marked and undecodable files, takes a snapshot of it
// once, and every test goes through blocked(), which passes that folder and snapshot on. The
// answer is either the blocked paths, in the order of the operations and without repeats, or a
// text naming the first own file that cannot be read.
constexpr std::string_view kMarkers = "<<<<<<< main\nx\n=======\ny\n>>>>>>> mine\n";

// The body lands inside the rich_text block and must end with a newline, or the closing block
// comment would not start its own line.
std::string prompt_text(std::string_view title, std::string_view body = "Hello\n") {
  return "---\nslug: p\ntitle: " + std::string(title) + "\ndescription: D\n---\n\n<!-- block: rich_text -->\n" +
         std::string(body) + "<!-- /block -->\n";
}

ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
const ArtifactId kSkill{ArtifactId::Skill{scope::Context::global(), "review"}};
// This has to match the folder that kSkill's relative_path() gives. Otherwise own(kSkill) would
// point at a file that was never written and end the check with a read failure.
const std::string kFolder = "contexts/global/skills/review/";

// The path comes from the id, which makes the operation one on the artifact's own file. Tests for
// a skill's other files spell out the path instead.
ExpandedOp own(const ArtifactId& id, PrFileOp operation = PrFileOp::Update) {
  return ExpandedOp{id, id.relative_path(), operation};
}

class PushBlocked : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root / "prompts/good.md", prompt_text("P"));
    write_file(root / "prompts/bad.md", prompt_text("\"\""));
    write_file(root / "prompts/marked.md", prompt_text("P", kMarkers));
    write_file(root / "prompts/bin.md", std::string("\xff\xfe", 2));
    write_file(root / (kFolder + "SKILL.md"), "---\nname: review\ndescription: Reviews\n---\nSteps\n");
    write_file(root / (kFolder + "refs/marked.md"), std::string(kMarkers));
    // As an own file this would be refused twice over, for the empty title and for the byte that
    // is not UTF-8. It has no markers, so as an asset it must pass.
    write_file(root / (kFolder + "refs/invalid.md"), prompt_text("\"\"") + "\xff");
    // Taken after the writes above. Files that a test adds later are not in the snapshot and are
    // judged from disk.
    snapshot = snapshot_of(veltrix::workspace::Workspace::load(root.path()).value());
  }

  std::expected<Paths, std::string> blocked(const std::vector<ExpandedOp>& operations) {
    return push_blocked_paths(root.path(), snapshot, operations);
  }

  veltrix::testing::TempDir root;
  ValidationSnapshot snapshot;
};

TEST_F(PushBlocked, AnArtifactsOwnFileIsValidatedAndCheckedForMarkers) {
  // The markers sit in a body block, where validation finds nothing.
  ASSERT_EQ(commands::first_hard_finding_code(prompt("marked"), prompt_text("P", kMarkers), snapshot), std::nullopt);
  // bad.md is named twice but listed once, at its first place, and a Create is checked like an
  // Update.
  EXPECT_THAT(blocked({own(prompt("good")), own(prompt("bad")), own(prompt("marked"), PrFileOp::Create),
                       own(prompt("bin")), own(prompt("bad")), own(kSkill)}),
              SucceedsWith(Paths{"prompts/bad.md", "prompts/marked.md", "prompts/bin.md"}));
  EXPECT_THAT(blocked({own(prompt("good")), own(kSkill)}), SucceedsWith(Paths{}));
}

TEST_F(PushBlocked, ASkillAssetIsBlockedByMarkersOnly) {
  EXPECT_THAT(blocked({ExpandedOp{kSkill, kFolder + "refs/invalid.md", PrFileOp::Update},
                       ExpandedOp{kSkill, kFolder + "refs/marked.md", PrFileOp::Create}}),
              SucceedsWith(Paths{kFolder + "refs/marked.md"}));
}

TEST_F(PushBlocked, DeletesAndPathOnlyFilesAreSkipped) {
  write_file(root / "categories.yaml", std::string(kMarkers));
  // The deleted `gone` has no file, yet causes no read failure, and the deleted `bad` is not
  // reported although its file is invalid. categories.yaml does hold markers but carries no
  // artifact id, so it is passed over.
  EXPECT_THAT(blocked({own(prompt("gone"), PrFileOp::Delete), own(prompt("bad"), PrFileOp::Delete),
                       ExpandedOp{std::nullopt, "categories.yaml", PrFileOp::Update}}),
              SucceedsWith(Paths{}));
}

TEST_F(PushBlocked, AnUnreadableOwnFileEndsTheCheck) {
  // bad.md is already a blocked path when gone.md fails, but the failure replaces the whole list.
  EXPECT_THAT(blocked({own(prompt("bad")), own(prompt("gone")), own(prompt("marked"))}),
              FailsWith(StartsWith("`prompts/gone.md` cannot be read for the push: ")));
  // The link stays inside the root and leads to a valid prompt; being a link is enough to count as
  // unreadable.
  std::filesystem::create_symlink(root / "prompts/good.md", root / "prompts/link.md");
  EXPECT_THAT(blocked({own(prompt("link"))}), FailsWith(StartsWith("`prompts/link.md` cannot be read for the push: ")));
}

TEST_F(PushBlocked, ALongChangeSetKeepsItsOrderAndItsFirstFailure) {
  // Long enough for the checks to run side by side.
  std::vector<ExpandedOp> operations;
  Paths expected;
  for (int i = 0; i < 200; ++i) {
    const std::string slug = "p" + std::to_string(i);
    // True for 3, 10, 17 and so on up to 199, which makes 29 blocked files spread over the list.
    const bool bad = i % 7 == 3;
    write_file(root / ("prompts/" + slug + ".md"), prompt_text(bad ? "\"\"" : "P"));
    operations.push_back(own(prompt(slug)));
    if (bad) expected.push_back("prompts/" + slug + ".md");
  }
  // A repeat far from its first place: p3 must still appear once, at the front.
  operations.push_back(own(prompt("p3")));
  EXPECT_THAT(blocked(operations), SucceedsWith(expected));
  operations.insert(operations.begin() + 150, own(prompt("gone-late")));
  // Inserted second and in front, so gone-late moves from 150 to 151. The failure reported must be
  // the earlier one in the list, whichever check finishes first.
  operations.insert(operations.begin() + 40, own(prompt("gone-early")));
  EXPECT_THAT(blocked(operations), FailsWith(StartsWith("`prompts/gone-early.md` cannot be read for the push: ")));
}

}  // namespace
}  // namespace veltrix_lib::pr::support
