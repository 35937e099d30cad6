// The scaffold, the named contexts and the context titles on real folders, links
// included, and the load of a selected clone.
#include "app/data_folder/layout.hpp"

#include "app/data/contexts.hpp"
#include "app/ipc/dto/sync_events.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::data_folder {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// Pairs of relative path and exact file text. Tests also pick seeds by position, so the order
// counts: index 2 is the flows README, 4 the one in `contexts/global` and 5 `.gitattributes`.
const std::vector<std::pair<std::string, std::string>> kSeeds = {
    {"contents/README.md", "Reusable content fragments, embeddable from prompts and flows via content_ref.\n"},
    {"prompts/README.md", "Block-based prompt compositions, embeddable from flows via prompt_ref.\n"},
    {"flows/README.md", "Block-based prompt flows with declared inputs and context references.\n"},
    {"contexts/README.md",
     "Each context unifies typed values (in `values.yaml`) with its own Claude Code config (skills, commands, agents, "
     "memories). The built-in `global` context holds user-level config; named contexts (e.g., `brennick`) hold "
     "per-project config.\n"},
    {"contexts/global/README.md", "The built-in global context. Auto-synced to ~/.claude/.\n"},
    {".gitattributes",
     "# Normalize line endings: LF in the repository and in working copies, so the\n"
     "# files Veltrix writes (always LF) never phantom-diff against a CRLF checkout.\n"
     "* text=auto eol=lf\n"
     "\n"
     "# Windows shell scripts must stay CRLF.\n"
     "*.bat text eol=crlf\n"
     "*.cmd text eol=crlf\n"
     "\n"
     "# Binary assets (git also auto-detects via `text=auto`; pin the common ones).\n"
     "*.png binary\n"
     "*.ico binary\n"
     "*.icns binary\n"
     "*.jpg binary\n"
     "*.jpeg binary\n"
     "*.gif binary\n"},
};

// Parents are listed beside their children, since `tree` reports each folder as an entry of its
// own and the total is compared with the length of this list.
const std::vector<std::string> kFolders = {"contents",
                                           "prompts",
                                           "flows",
                                           "contexts",
                                           "contexts/global",
                                           "contexts/global/skills",
                                           "contexts/global/commands",
                                           "contexts/global/agents",
                                           "contexts/global/memories"};

// Every entry below `root`, relative, sorted, links not followed.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).string());
  }
  // Directory iteration has no defined order, so without the sort two equal trees could compare as
  // different.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test starts with an existing, empty `root` one level below the temporary folder. That
// leaves room beside it for link targets and missing paths that must stay outside the data folder.
class Scaffold : public ::testing::Test {
 protected:
  Scaffold() { fs::create_directories(root); }
  TempDir dir;
  // Initialised from `dir`, so it has to stay declared after it. The constructor body then runs
  // once both are ready.
  fs::path root = dir / "data";
};

TEST_F(Scaffold, AnEmptyFolderGetsTheLayoutAndTheSeedsByteForByte) {
  ASSERT_TRUE(scaffold_data_folder(root));
  for (const std::string& folder : kFolders) {
    SCOPED_TRACE(folder);
    // `symlink_status` does not follow links, so a link that leads to a folder would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / folder)));
  }
  for (const auto& [path, text] : kSeeds) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_file(root / path), text);
  }
  // The loops above prove that nothing is missing, and the count proves that nothing was added: 9
  // folders and 6 seeds make 15 entries.
  EXPECT_EQ(tree(root).size(), kFolders.size() + kSeeds.size());
  // A second run changes nothing.
  const auto before = tree(root);
  ASSERT_TRUE(scaffold_data_folder(root));
  EXPECT_EQ(tree(root), before);
}

// Three kinds of occupant sit on seed paths: a file with other text, a folder and a dangling link.
// Each counts as present, the run still succeeds, and the seeds with a free path are written
// around them.
TEST_F(Scaffold, ExistingEntriesStayAsTheyAre) {
  write_file(root / "contents" / "README.md", "Our own words.\n");
  fs::create_directory(root / ".gitattributes");
  fs::create_directories(root / "prompts");
  // The target is relative to the folder of the link, so a write that followed it would create
  // `prompts/nowhere`, which is checked below.
  fs::create_symlink("nowhere", root / "prompts" / "README.md");
  ASSERT_TRUE(scaffold_data_folder(root));
  EXPECT_EQ(read_file(root / "contents" / "README.md"), "Our own words.\n");
  EXPECT_TRUE(fs::is_directory(root / ".gitattributes"));
  EXPECT_TRUE(fs::is_symlink(root / "prompts" / "README.md"));
  EXPECT_FALSE(fs::exists(root / "prompts" / "nowhere"));
  EXPECT_EQ(read_file(root / "flows" / "README.md"), kSeeds[2].second);
  EXPECT_EQ(read_file(root / "contexts" / "global" / "README.md"), kSeeds[4].second);
}

TEST_F(Scaffold, AFileOrALinkWhereAFolderBelongsEndsIt) {
  write_file(root / "prompts", "a file");
  auto failed = scaffold_data_folder(root);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ENOTDIR);
  EXPECT_TRUE(failed.error().message().ends_with("Not a directory")) << failed.error().message();
  // `contents` was made before the run reached `prompts`. Neither `flows` nor any seed is there,
  // so folders come before seeds, the first bad folder stops the run, and what was already made is
  // not rolled back.
  EXPECT_EQ(tree(root), (std::vector<std::string>{"contents", "prompts"}));
}

// The link resolves to a real folder, so a check that follows links would accept it and put seeds
// or subfolders outside the data folder. The run has to end with ENOTDIR instead.
TEST_F(Scaffold, ALinkToAnOutsideFolderIsNeverEntered) {
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", root / "contents");
  auto failed = scaffold_data_folder(root);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ENOTDIR);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));

  // Removes the link itself, not its target. The same refusal is then tried one level deeper, at
  // `contexts/global`, where the parent is a real folder.
  fs::remove(root / "contents");
  fs::create_directories(root / "contexts");
  fs::create_directory_symlink(dir / "outside", root / "contexts" / "global");
  EXPECT_THAT(scaffold_data_folder(root), FailsWith(::testing::Field(&veltrix::platform::SystemError::code, ENOTDIR)));
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// The ban on links covers the entries below the root. The root path may itself be a link, and the
// seeds then land in its target, but it has to exist: a missing root is a failure.
TEST_F(Scaffold, TheRootItselfMayBeALink) {
  fs::create_directory_symlink(root, dir / "link");
  ASSERT_TRUE(scaffold_data_folder(dir / "link"));
  EXPECT_EQ(read_file(root / ".gitattributes"), kSeeds[5].second);
  EXPECT_FALSE(scaffold_data_folder(dir / "missing"));
}

// In byte order capitals precede small letters, hence A, Global, a, b. The exclusion matches the
// exact spelling `global`, so `Global` is a named context; the test needs a file system that keeps
// the two apart.
TEST_F(Scaffold, NamedContextsAreFoldersOtherThanGlobalInByteOrder) {
  for (const char* name : {"b", "A", "global", "Global", "a"}) fs::create_directories(root / "contexts" / name);
  write_file(root / "contexts" / "file", "x");
  fs::create_directories(dir / "elsewhere");
  // Neither a plain file nor a link to a folder counts as a context, although the link would
  // resolve to one.
  fs::create_directory_symlink(dir / "elsewhere", root / "contexts" / "junction");
  EXPECT_EQ(named_context_slugs(root), (std::vector<std::string>{"A", "Global", "a", "b"}));
  // This lister has no way to report an error: a missing root gives the same empty list as a
  // folder without contexts.
  EXPECT_EQ(named_context_slugs(dir / "missing"), std::vector<std::string>());

  TempDir other;
  fs::create_directories(other / "data");
  // Here `contexts` itself is the link. Its target holds four valid names, so an empty result
  // shows that the link was not followed.
  fs::create_directory_symlink(root / "contexts", other / "data" / "contexts");
  EXPECT_EQ(named_context_slugs(other / "data"), std::vector<std::string>());
}

// Where a missed context would go unseen, only an absent `contexts` lists as none: any
// other folder that cannot be listed is named in the failure.
TEST_F(Scaffold, NamedContextsForAPublicationFailWhereTheFolderCannotBeRead) {
  for (const char* name : {"b", "a", "global"}) fs::create_directories(root / "contexts" / name);
  fs::create_directories(dir / "linked");
  // The target is a readable folder with two named contexts, so the failure expected for this case
  // can come from nothing but the link.
  fs::create_directory_symlink(root / "contexts", dir / "linked" / "contexts");
  fs::create_directories(dir / "plain");
  write_file(dir / "plain" / "contexts", "x");
  fs::create_directories(dir / "none");
  using Slugs = std::expected<std::vector<std::string>, std::string>;
  struct Case {
    std::string name;
    fs::path root;
    Slugs slugs;
  };
  // A failure reads "read", the path, then the system's reason. The path is the root when the root
  // is missing, and `contexts` below it when that entry is the trouble. An empty root path stands
  // for no mounted folder and lists as none.
  const Case cases[] = {
      {"a data folder", root, Slugs(std::vector<std::string>{"a", "b"})},
      {"no contexts folder", dir / "none", Slugs(std::vector<std::string>{})},
      {"no data folder mounted", fs::path(), Slugs(std::vector<std::string>{})},
      {"a missing root", dir / "missing",
       Slugs(std::unexpected("read " + (dir / "missing").string() + ": No such file or directory"))},
      {"a linked contexts", dir / "linked",
       Slugs(std::unexpected("read " + (dir / "linked" / "contexts").string() + ": Too many levels of symbolic links"))},
      {"a file for contexts", dir / "plain",
       Slugs(std::unexpected("read " + (dir / "plain" / "contexts").string() + ": Not a directory"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the two `std::expected` values checks the list on success and the full error text
    // on failure.
    EXPECT_EQ(read_named_context_slugs(c.root), c.slugs);
  }
}

TEST_F(Scaffold, ContextTitles) {
  struct Case {
    std::string slug;
    std::optional<std::string> values;  // none: no file
    std::string title;
  };
  // A title is kept as written, outer blanks included, but one made of blanks alone counts as
  // absent. Absent, unparsable and non-UTF-8 values all fall back to the slug; the byte E9
  // followed by a plain letter is not valid UTF-8.
  const Case cases[] = {
      {"team", "slug: team\ntitle: Team\ndescription: T\nvalues: []\n", "Team"},
      {"padded", "slug: padded\ntitle: '  Padded  '\ndescription: T\nvalues: []\n", "  Padded  "},
      {"blank", "slug: blank\ntitle: '   '\ndescription: T\nvalues: []\n", "blank"},
      {"untitled", "slug: untitled\ndescription: T\nvalues: []\n", "untitled"},
      {"broken", "slug: [\n", "broken"},
      {"latin", "slug: latin\ntitle: \xe9t\xe9\ndescription: T\nvalues: []\n", "latin"},
      {"missing", std::nullopt, "missing"},
  };
  for (const auto& [slug, values, title] : cases) {
    SCOPED_TRACE(slug);
    // The `missing` case writes nothing, so not even its context folder exists when the title is
    // asked for.
    if (values) write_file(root / "contexts" / slug / "values.yaml", *values);
    EXPECT_EQ(context_title(root, slug), title);
  }
  write_file(dir / "outside.yaml", "slug: linked\ntitle: Outside\ndescription: T\nvalues: []\n");
  fs::create_directories(root / "contexts" / "linked");
  // The linked file is valid and titled Outside, so getting the slug back shows that a linked
  // `values.yaml` is not read.
  fs::create_symlink(dir / "outside.yaml", root / "contexts" / "linked" / "values.yaml");
  EXPECT_EQ(context_title(root, "linked"), "linked");
  // A workspace's parsed contexts give the same titles.
  auto loaded = veltrix::workspace::Workspace::load(root);
  ASSERT_TRUE(loaded);
  // This overload works from contexts that are already parsed. Running the same table through both
  // keeps the two from drifting apart.
  for (const auto& [slug, values, title] : cases) EXPECT_EQ(context_title(loaded->corpus(), slug), title) << slug;
  EXPECT_EQ(context_title(loaded->corpus(), "linked"), "linked");
}

// The selection file does not exist for the first call, which therefore scaffolds before it scans.
// Later calls reuse the path with a journal, with invalid JSON and with no file again.
TEST_F(Scaffold, ScanScaffoldsUnlessTheSelectionHoldsAJournal) {
  const fs::path file = dir / "data-folder.json";
  write_file(root / "prompts" / "p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n");
  auto loaded = scaffold_and_scan(file, root);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->root(), root);
  // The one entry is the prompt written above; the README seeds that the scaffold has just added
  // are not counted.
  EXPECT_EQ(loaded->entries().size(), 1u);
  EXPECT_TRUE(fs::exists(root / ".gitattributes"));

  TempDir other;
  const fs::path bare = other / "data";
  fs::create_directories(bare);
  // The `replacement` object is the journal. Its destination repeats the path and identity of the
  // selected clone, file ids 1 and 2, while the previous folder has ids 3 and 4.
  write_file(file, R"({"path":"/data/clone","clone_schema_version":2,"clone_identity":{"version":1,)"
                   R"("root":{"volume":7,"file_id":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
                   R"("git":{"volume":7,"file_id":[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}},)"
                   R"("replacement":{"version":1,"status":"active","id":"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a",)"
                   R"("previous":{"path":"/data/old","identity":{"version":1,)"
                   R"("root":{"volume":7,"file_id":[3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
                   R"("git":{"volume":7,"file_id":[4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}}},)"
                   R"("destination":{"path":"/data/clone","identity":{"version":1,)"
                   R"("root":{"volume":7,"file_id":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
                   R"("git":{"volume":7,"file_id":[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}}},)"
                   R"("origin_url":"https://github.com/a/b.git"}})");
  ASSERT_TRUE(scaffold_and_scan(file, bare));
  // The call succeeds, yet the folder stays empty: with a journal in the selection it is scanned
  // as it stands and receives neither folders nor seeds.
  EXPECT_TRUE(fs::is_empty(bare));

  write_file(file, "not json");
  EXPECT_THAT(scaffold_and_scan(file, bare), FailsWith("Saved state is invalid; its original file was preserved"));
  fs::remove(file);
  // With the selection file gone the scaffold runs again, and its own error for a file in place of
  // `contents` reaches the caller.
  write_file(bare / "contents", "a file");
  EXPECT_THAT(scaffold_and_scan(file, bare), FailsWith(::testing::EndsWith("Not a directory")));
}

TEST_F(Scaffold, TheSelectedCloneLoadsWithAnEmptyMigration) {
  veltrix_lib::fs::self_writes::RecentSelfWrites writes;
  // Starts with a stale record, so the empty list afterwards shows that the load replaces old
  // outcomes and does not append to them. The root holds no legacy memory, so the new list has
  // nothing in it.
  std::vector<memory_rename::MemoryMigrationRecord> outcomes{{"old", std::nullopt,
                                                              memory_rename::MemoryMigrationOutcome::Renamed}};
  auto loaded = load_selected_workspace(LoadContext{dir / "profile", writes, outcomes}, root);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(outcomes.empty());
  // Nothing in this test creates the folder, so its presence shows that the load also scaffolds.
  EXPECT_TRUE(fs::is_directory(root / "contexts" / "global" / "memories"));
}

}  // namespace
}  // namespace veltrix_lib::data_folder
