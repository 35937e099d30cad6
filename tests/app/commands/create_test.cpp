// `create_artifact` through the command table: each kind's canonical file, the exists
// refusals, the save core's refusals as the unexpected-outcome text, a context's
// folders and a memory's dashboard flags.
#include "app/commands/create.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/data_folder_fixture.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Answer;
using veltrix::testing::read_file;

// Refusals come back as JSON-encoded text, so each expected message goes through the same
// conversion before it is compared.
std::string text_value(std::string_view text) { return ipc::error_value_from_text(text); }

class CreateArtifact : public testing::DataFolderTest {
 protected:
  // Loading happens before the test body runs. A test that plants files afterwards and needs the
  // workspace to know them has to call load() again.
  CreateArtifact() { load(); }
  // The spec is spliced in unquoted, so it must be a complete JSON object: {"kind":"flow"} is sent
  // as {"spec":{"kind":"flow"}}.
  Answer create(std::string_view spec) { return send("create_artifact", R"({"spec":)" + std::string(spec) + "}"); }
};

TEST_F(CreateArtifact, EachKindGetsItsCanonicalFile) {
  // The id is the exact JSON answer, the path is relative to the data folder, and the text is the
  // whole file, so key order and trailing newlines count.
  struct Case {
    std::string spec;
    std::string id;
    std::string path;
    std::string text;
  };
  // What is left out matters as much as what is written: the content case sends featured false and
  // category null and neither reaches the file, while draft true does. The flow gets empty inputs
  // and body lists it was never given. The argument hint [n] has to be quoted, because bare
  // brackets would read back as a YAML list.
  for (const Case& c : {
           Case{R"({"kind":"content","slug":"c","title":"C","description":"D","context":"team","tags":["api"],)"
                R"("featured":false,"category":null,"draft":true})",
                R"({"kind":"content","slug":"c"})", "contents/c.md",
                "---\nslug: c\ntitle: C\ndescription: D\ncontext: team\ndraft: true\ntags:\n- api\n---\n\n"},
           Case{R"({"kind":"prompt","slug":"p","title":"P","description":"D","featured":true,"category":"ops",)"
                R"("draft":true})",
                R"({"kind":"prompt","slug":"p"})", "prompts/p.md",
                "---\nslug: p\ntitle: P\ndescription: D\nfeatured: true\ncategory: ops\ndraft: true\n---\n\n\n"},
           Case{R"({"kind":"flow","slug":"f","title":"F","description":"D","context_ref":"team"})",
                R"({"kind":"flow","slug":"f"})", "flows/f.yaml",
                "slug: f\ntitle: F\ndescription: D\ncontext_ref: team\ninputs: []\nbody: []\n"},
           Case{R"({"kind":"skill","context":{"kind":"global"},"slug":"s","name":"s","description":"D"})",
                R"({"kind":"skill","context":{"kind":"global"},"slug":"s"})", "contexts/global/skills/s/SKILL.md",
                "---\nname: s\ndescription: D\n---\n\n"},
           Case{R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"go","description":"D",)"
                R"("argument_hint":"[n]"})",
                R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"go"})",
                "contexts/team/commands/go.md", "---\ndescription: D\nargument-hint: '[n]'\n---\n\n"},
           Case{R"({"kind":"agent","context":{"kind":"named","slug":"team"},"slug":"a","name":"a",)"
                R"("description":"D","color":"blue"})",
                R"({"kind":"agent","context":{"kind":"named","slug":"team"},"slug":"a"})", "contexts/team/agents/a.md",
                "---\nname: a\ndescription: D\ncolor: blue\n---\n\n"},
           Case{R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"a/b"})",
                R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"a/b"})",
                "contexts/team/memories/a/b/AGENTS.md", ""},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(create(c.spec), (Answer{true, c.id}));
    EXPECT_EQ(read_file(root / c.path), c.text);
  }
  // Checked after the whole loop, so it covers the memory case as well as the other kinds.
  EXPECT_FALSE(std::filesystem::exists(root / "memory-meta.yaml"));  // no flags, no category
  // The workspace holds every new file.
  EXPECT_TRUE(send("load", R"({"id":{"kind":"flow","slug":"f"}})").ok);
}

// The folder exists beforehand but holds no values.yaml, and that alone must not count as an
// existing context.
TEST_F(CreateArtifact, AContextGetsItsFoldersAndKeepsWhatItsFolderHeld) {
  veltrix::testing::write_file(root / "contexts/team/notes.txt", "kept");
  EXPECT_EQ(create(R"({"kind":"context","slug":"team","title":"T","description":"D","category":"ops"})"),
            (Answer{true, R"({"kind":"context","slug":"team"})"}));
  // The spec names no values, yet the file carries an empty list, placed before the category.
  EXPECT_EQ(read_file(root / "contexts/team/values.yaml"),
            "slug: team\ntitle: T\ndescription: D\nvalues: []\ncategory: ops\n");
  for (const char* folder : {"skills", "commands", "agents", "memories"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root / "contexts/team" / folder)) << folder;
  }
  EXPECT_EQ(read_file(root / "contexts/team/notes.txt"), "kept");
}

// Three different obstacles stand at the target paths: a regular file, a folder bearing the file's
// name and a symlink that leads nowhere.
TEST_F(CreateArtifact, NothingIsCreatedOverWhatIsThere) {
  veltrix::testing::write_file(root / "prompts/p.md", "hand-made");
  std::filesystem::create_directories(root / "flows/x.yaml");
  std::filesystem::create_directories(root / "contents");
  // The link's target is never created, so a check that follows links would report the path as
  // free. The refusal has to come from the link itself.
  std::filesystem::create_symlink(root / "nowhere", root / "contents/dangling.md");
  // The fixture loaded before these obstacles were planted, so the workspace is loaded again with
  // them in place.
  load();
  for (auto [spec, path] : {
           std::pair{R"({"kind":"prompt","slug":"p","title":"P","description":"D"})", "prompts/p.md"},
           std::pair{R"({"kind":"flow","slug":"x","title":"X","description":"D"})", "flows/x.yaml"},
           std::pair{R"({"kind":"content","slug":"dangling","title":"X","description":"D"})", "contents/dangling.md"},
       }) {
    SCOPED_TRACE(path);
    // The message shows the path under data/, not the absolute root: prompts/p.md is reported as
    // data/prompts/p.md.
    EXPECT_EQ(create(spec), (Answer{false, text_value("an artifact already exists at data/" + std::string(path))}));
  }
  EXPECT_EQ(read_file(root / "prompts/p.md"), "hand-made");
}

// The steps are ordered: the input refusals need a working repository, and the last part removes
// it for good.
TEST_F(CreateArtifact, RefusalsOfTheRulesAndTheSaveCore) {
  // The same subpath is accepted for a named context in the first test, so the refusal here comes
  // from the global scope.
  EXPECT_EQ(create(R"({"kind":"memory","context":{"kind":"global"},"subpath":"a/b"})"),
            (Answer{false, text_value("the built-in `global` context only supports the root memory "
                                      "(memories/AGENTS.md); sub-path memories are not allowed")}));
  Answer bad_slug = create(R"({"kind":"prompt","slug":"Bad Slug","title":"P","description":"D"})");
  // A name from outside is judged at the door, before anything is read or written.
  EXPECT_EQ(bad_slug,
            (Answer{false, text_value("slug \"Bad Slug\" must be kebab-case (lowercase, digits, dashes)")}));
  // These are raw strings, so the backslashes reach the JSON parser, which turns \r\n into a real
  // line break inside the slug. The others try a leading dash and a leading dot.
  for (std::string_view slug : {R"(-rf)", R"(idea\r\nFORGED)", R"(.git)"}) {
    SCOPED_TRACE(slug);
    EXPECT_FALSE(create(R"({"kind":"prompt","slug":")" + std::string(slug) + R"(","title":"P","description":"D"})").ok);
  }
  // A memory is named by its subpath instead of a slug, so that field needs its own case.
  EXPECT_FALSE(create(R"({"kind":"memory","context":{"kind":"named","slug":"shop"},"subpath":".git"})").ok);
  // A text the save core refuses is its outcome.
  Answer bad_text = create(R"({"kind":"prompt","slug":"p","title":" ","description":"D"})");
  // The slug is valid and the title is a single blank, so the request gets past the name check and
  // fails on its text. The prefix is compared and the findings after it are left open.
  EXPECT_TRUE(bad_text.json.starts_with(R"("create_artifact: unexpected save outcome: ValidationFailed { findings: [)"))
      << bad_text.json;
  // None of the refused prompts may leave even the parent folder behind.
  EXPECT_FALSE(std::filesystem::exists(root / "prompts"));

  // Without a repository the save core's outcome is reported, and the boot is not
  // marked for recovery: the command has no application handle.
  std::filesystem::remove_all(root / ".git");
  // This spec is valid throughout, which leaves the missing repository as the reason for the
  // refusal.
  Answer missing = create(R"({"kind":"prompt","slug":"p","title":"P","description":"D"})");
  EXPECT_EQ(missing.json, text_value("create_artifact: unexpected save outcome: RepoMissing { message: \"The data "
                                     "folder at " + root.string() +
                                     " is missing or is no longer a git repository. Reconfigure it to continue.\" }"));
  // Another command still answers after the failure, which shows the application was not put out
  // of use.
  EXPECT_TRUE(send("list").ok);
}

// Flags do not go into the memory file, which stays empty; they go into memory-meta.yaml at the
// root.
TEST_F(CreateArtifact, AMemoryWithFlagsGetsItsMetadataEntry) {
  EXPECT_TRUE(create(R"({"kind":"memory","context":{"kind":"global"},"subpath":"","featured":true,"category":"ops"})").ok);
  EXPECT_EQ(read_file(root / "contexts/global/memories/AGENTS.md"), "");
  const std::string meta = read_file(root / "memory-meta.yaml");
  // An empty subpath means the root memory, and its entry runs from context straight to category
  // with no subpath line between them.
  EXPECT_NE(meta.find("- context: global\n  category: ops\n  featured: true\n"), std::string::npos) << meta;
  // The metadata file is a second write beside the memory, and it too has to be recorded as the
  // application's own.
  EXPECT_TRUE(self_writes()->is_recent(root / "memory-meta.yaml"));
}

// The spec would succeed on a healthy workspace, so the answer can come from the poisoned lock
// alone.
TEST_F(CreateArtifact, APoisonedWorkspaceAnswersItsText) {
  testing::poison(*workspace());
  EXPECT_EQ(create(R"({"kind":"prompt","slug":"p","title":"P","description":"D"})"),
            (Answer{false, text_value("workspace lock poisoned")}));
}

}  // namespace
}  // namespace veltrix_lib::commands
