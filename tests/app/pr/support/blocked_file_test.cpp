// The validation snapshot, the first hard finding against it, the per-path blocked-file
// row and the pull's pre-flight, on real files.
#include "app/pr/support/blocked_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/save.hpp"
#include "app/data/validation_snapshot.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/pull_context.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::support {
namespace {

using ::testing::Field;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix::testing::SucceedsWith;
using veltrix::testing::write_file;

// Builds small folders of artifact and side files on disk, loads them as a workspace and checks
// what is concluded about single paths and texts. A snapshot is taken from the loaded workspace,
// and the row check then takes both that snapshot and the folder root, so a file changed after the
// snapshot is seen as it now stands on disk. The prompt text puts its title in unquoted: passing
// two quote characters gives an empty YAML string, which is how the tests make a prompt hard
// invalid. The pull pre-flight tests use an application instead and break its state one step at a
// time.
std::string prompt_text(std::string_view title) {
  return "---\nslug: p\ntitle: " + std::string(title) +
         "\ndescription: D\n---\n\n<!-- block: rich_text -->\nHello\n<!-- /block -->\n";
}

// Files have to be written before load() is called, since a workspace loaded earlier does not gain
// them. A load that fails makes value() throw, which fails the test there.
struct Folder {
  veltrix::testing::TempDir root;
  veltrix::workspace::Workspace load() { return veltrix::workspace::Workspace::load(root.path()).value(); }
};

TEST(ValidationSnapshot, CopiesTheCorpusAndEveryArtifactPath) {
  Folder folder;
  write_file(folder.root / "prompts/p.md", prompt_text("P"));
  // The bytes FF and FE never occur in UTF-8, so this prompt cannot be decoded. Its path must
  // still be listed among the artifacts.
  write_file(folder.root / "prompts/bin.md", std::string("\xff\xfe", 2));
  const auto workspace = folder.load();
  const ValidationSnapshot snapshot = snapshot_of(workspace);
  EXPECT_NE(snapshot.corpus.prompt("p"), nullptr);
  EXPECT_EQ(snapshot.artifacts_by_path.size(), 2u);
  EXPECT_TRUE(snapshot.artifacts_by_path.contains("prompts/p.md"));
  EXPECT_TRUE(snapshot.artifacts_by_path.contains("prompts/bin.md"));
}

TEST(ValidationSnapshot, RefusesAnUnmanagedOrPoisonedWorkspace) {
  veltrix_lib::testing::TestApp test_app;
  EXPECT_THAT(validation_snapshot(test_app.app()), FailsWith(std::string("Workspace not managed")));
  // A default workspace state is enough for a snapshot, so the later failure can come only from
  // the poisoning. The returned pointer is the managed state itself, which lets the test poison it
  // in place.
  auto workspace = test_app.app().manage(std::make_shared<commands::ManagedWorkspace>());
  EXPECT_THAT(validation_snapshot(test_app.app()), Succeeds());
  veltrix_lib::testing::poison(*workspace);
  EXPECT_THAT(validation_snapshot(test_app.app()), FailsWith(std::string("workspace lock poisoned")));
}

TEST(FirstHardFinding, TheSnapshotFormAnswersAsTheCorpusForm) {
  Folder folder;
  // The loaded workspace is a temporary that ends with this statement, so the snapshot has to
  // stand on its own from here on.
  const ValidationSnapshot snapshot = snapshot_of(folder.load());
  const ArtifactId prompt{ArtifactId::Prompt{"p"}};
  for (const std::string& text : {prompt_text("\"\""), prompt_text("P"), std::string("no fence")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(commands::first_hard_finding_code(prompt, text, snapshot),
              commands::first_hard_finding_code(prompt, text, snapshot.corpus));
  }
  // The loop only proves that both forms agree, which would also hold if neither found anything.
  // This line pins one real code.
  EXPECT_EQ(commands::first_hard_finding_code(prompt, prompt_text("\"\""), snapshot), "MissingRequiredField");
}

TEST(BlockedFileRecord, EachKindOfPathTakesItsOwnCheck) {
  Folder folder;
  write_file(folder.root / "prompts/bad.md", prompt_text("\"\""));
  write_file(folder.root / "prompts/good.md", prompt_text("P"));
  // The markers follow the closing block comment, so the front matter and the block stay well
  // formed.
  write_file(folder.root / "prompts/markers.md",
             prompt_text("P") + "<<<<<<< main\nx\n=======\ny\n>>>>>>> mine\n");
  write_file(folder.root / "prompts/bin.md", std::string("\xff\xfe", 2));
  // Naming `global` is what makes this denylist invalid; the next test shows that one naming
  // `review` passes.
  write_file(folder.root / "workflow-type-denylist.yaml", "blocked:\n- global\n");
  write_file(folder.root / "categories.yaml", "<<<<<<< main\n");
  write_file(folder.root / "contexts/c/origins.yaml", "<<<<<<< main\n");
  write_file(folder.root / "notes.txt", "\xff");
  const auto workspace = folder.load();
  const ValidationSnapshot snapshot = snapshot_of(workspace);

  struct Case {
    std::string path;
    bool hard_invalid;
    std::optional<std::string> reason;
  };
  const std::optional<std::string> parse_error = "ParseError";
  // The same kind of marker line gives ParseError in categories.yaml and origins.yaml but leaves a
  // prompt unblocked here. `prompts/gone.md` and `memory-meta.yaml` are never written, so they
  // show that a missing file is not hard invalid. `notes.txt` holds a byte that is not UTF-8, yet
  // it is neither an artifact nor a known side file and gets no finding.
  for (const Case& c : {Case{"prompts/bad.md", true, "MissingRequiredField"}, Case{"prompts/good.md", false, {}},
                        Case{"prompts/markers.md", false, {}}, Case{"prompts/bin.md", true, parse_error},
                        Case{"prompts/gone.md", false, {}}, Case{"workflow-type-denylist.yaml", true, parse_error},
                        Case{"categories.yaml", true, parse_error}, Case{"memory-meta.yaml", false, {}},
                        Case{"contexts/c/origins.yaml", true, parse_error}, Case{"notes.txt", false, {}}}) {
    SCOPED_TRACE(c.path);
    // The last two arguments are the paths changed on main and the paths you changed. Main's list
    // holds only bad.md, while yours holds the path under test, so main_changed is true for one
    // row and you_changed for all ten.
    const auto row = blocked_file_record(folder.root.path(), snapshot, c.path, {"prompts/bad.md"}, {c.path});
    EXPECT_EQ(row.relative_path, c.path);
    EXPECT_EQ(row.hard_invalid, c.hard_invalid);
    EXPECT_EQ(row.invalid_reason, c.reason);
    EXPECT_EQ(row.main_changed, c.path == "prompts/bad.md");
    EXPECT_TRUE(row.you_changed);
  }
}

TEST(BlockedFileRecord, ADenylistWithoutGlobalOrMissingIsNotBlocked) {
  Folder folder;
  // An empty snapshot will do, because the denylist is judged from the file on disk.
  const ValidationSnapshot snapshot;
  EXPECT_FALSE(blocked_file_record(folder.root.path(), snapshot, "workflow-type-denylist.yaml", {}, {}).hard_invalid);
  write_file(folder.root / "workflow-type-denylist.yaml", "blocked:\n- review\n");
  EXPECT_FALSE(blocked_file_record(folder.root.path(), snapshot, "workflow-type-denylist.yaml", {}, {}).hard_invalid);
}

TEST(BlockedFileRecord, AnArtifactReachedThroughALinkIsNotRead) {
  Folder folder;
  veltrix::testing::TempDir outside;
  write_file(outside / "p.md", prompt_text("\"\""));
  write_file(folder.root / "prompts/p.md", prompt_text("P"));
  const ValidationSnapshot snapshot = snapshot_of(folder.load());
  // The snapshot saw a regular, valid file. Swapping in a link to a prompt with an empty title
  // would turn the row hard invalid if the link were followed, as it does for bad.md above.
  std::filesystem::remove(folder.root / "prompts/p.md");
  std::filesystem::create_symlink(outside / "p.md", folder.root / "prompts/p.md");
  EXPECT_FALSE(blocked_file_record(folder.root.path(), snapshot, "prompts/p.md", {}, {}).hard_invalid);
}

TEST(PreparePullContext, GivesTheRootAndTheRuntimesGate) {
  polling::fixture::PollFixture f;
  EXPECT_THAT(prepare_pull_context(f.app()), FailsWith(std::string("Workspace not managed")));
  f.mount();
  auto context = prepare_pull_context(f.app());
  ASSERT_THAT(context, Succeeds());
  EXPECT_EQ(context->root, f.fetch.clone());
  EXPECT_EQ(context->gate, f.runtime->lock().value()->write_gate);

  // What lock() returns lives only until the end of this statement, so the call below can take the
  // lock itself.
  f.runtime->lock().value()->signed_out = true;
  EXPECT_THAT(prepare_pull_context(f.app()), FailsWith(std::string("The Veltrix session is signed out")));
  // The flag is cleared again so that the next refusal can come only from the workspace.
  f.runtime->lock().value()->signed_out = false;
  veltrix_lib::testing::poison(*f.app().state<commands::ManagedWorkspace>());
  EXPECT_THAT(prepare_pull_context(f.app()), FailsWith(std::string("Workspace lock poisoned")));
  // The workspace is still poisoned here, so this answer shows that the runtime is looked at
  // before the workspace. Poisoning is left to the end because the steps above need the runtime's
  // lock.
  veltrix_lib::testing::poison(*f.runtime);
  EXPECT_THAT(prepare_pull_context(f.app()), FailsWith(std::string("PR state unavailable")));
}

TEST(PreparePullContext, RefusesWithoutARuntime) {
  veltrix_lib::testing::TestApp test_app;
  EXPECT_THAT(prepare_pull_context(test_app.app()), FailsWith(std::string("PrRuntime not managed")));
}

}  // namespace
}  // namespace veltrix_lib::pr::support
