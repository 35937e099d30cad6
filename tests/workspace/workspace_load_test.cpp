/*
 * Checks what Workspace::load makes of a folder on disk: which files become entries, which are
 * only marked, which are ignored and which failures stop the load. The tests build a temporary
 * tree, load it and compare keys, texts or the parsed corpus with what they wrote. Those about
 * permissions load as "nobody", because mode bits do not stop root, and so they first open the
 * tree to other users. Trees of hundreds of files check that reading on several threads changes
 * neither the result nor the failure reported.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"
#include "workspace_files.hpp"

namespace veltrix::workspace {
namespace {

namespace fs = std::filesystem;
using model::ArtifactId;
using Id = model::ArtifactId;
using Scope = model::context_scope::Context;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using namespace fixtures;

// Sorted like keys_of(), so the two compare directly. It has no "non-utf8 " texts, so a match also
// shows that no file was marked.
std::vector<std::string> texts_of(std::initializer_list<ArtifactId> ids) {
  std::vector<std::string> texts;
  for (const ArtifactId& id : ids) texts.push_back(model::id_text(id));
  std::ranges::sort(texts);
  return texts;
}

// A failed load is recorded and gives an empty workspace, so the caller goes on to its own checks.
// The message is built only when the expectation fails, which is why error() may be written here
// without a check.
Workspace loaded(const fs::path& root) {
  auto workspace = Workspace::load(root);
  EXPECT_TRUE(workspace) << workspace.error().message();
  return workspace ? std::move(*workspace) : Workspace();
}

TEST(WorkspaceLoad, ReadsOnlyArtifactFilesAtTheirOwnPath) {
  TempDir dir;
  const fs::path& root = dir.path();
  const std::string skill = "---\nname: s\ndescription: d\n---\n\nDo it.\n";
  // The real artifacts cover each kind, both scopes and memories at two depths; "readme.md" in
  // lower case is an ordinary prompt.
  write_file(root / "contents" / "intro.md", content_text("intro"));
  write_file(root / "prompts" / "review.md", prompt_text("review"));
  write_file(root / "prompts" / "readme.md", prompt_text("readme"));
  write_file(root / "flows" / "weekly.yaml", flow_text("weekly"));
  write_file(root / "contexts" / "team" / "values.yaml", context_text("team"));
  write_file(root / "contexts" / "global" / "skills" / "s" / "SKILL.md", skill);
  write_file(root / "contexts" / "team" / "commands" / "ship.md", "ship");
  write_file(root / "contexts" / "team" / "agents" / "critic.md", "critic");
  write_file(root / "contexts" / "team" / "memories" / "AGENTS.md", "root memory");
  write_file(root / "contexts" / "team" / "memories" / "a" / "b" / "AGENTS.md", "nested memory");
  // Nothing of these is an artifact, or one at its own path.
  for (const char* path :
       {"prompts/README.md", "contents/README.md", "prompts/.draft.md", "flows/x.yml", "contexts/values.yaml",
        "contexts/team/other.yaml", "contexts/global/skills/s/ref/guide.md", "contexts/team/memories/CLAUDE.md",
        "contexts/team/agents/sub/a.md", "notes.md", "prompts/sub/deep.md", ".git/config",
        ".git/prompts/x.md", ".git/refs/heads/main", ".claude/prompts/y.md", "contexts/.hidden/values.yaml"}) {
    write_file(root / path, "not an artifact");
  }

  const Workspace workspace = loaded(root);
  EXPECT_EQ(workspace.root(), root);
  // The match is exact: ten keys and no more, so any of the sixteen other files that got in would
  // show as an extra one.
  EXPECT_THAT(keys_of(workspace),
              ElementsAreArray(texts_of({
                  Id{Id::Content{"intro"}},
                  Id{Id::Prompt{"review"}},
                  Id{Id::Prompt{"readme"}},
                  Id{Id::Flow{"weekly"}},
                  Id{Id::Context{"team"}},
                  Id{Id::Skill{Scope::global(), "s"}},
                  Id{Id::Command{Scope::named("team"), "ship"}},
                  Id{Id::Agent{Scope::named("team"), "critic"}},
                  Id{Id::Memory{Scope::named("team"), ""}},
                  Id{Id::Memory{Scope::named("team"), "a/b"}},
              })));
  const WorkspaceEntry* nested = workspace.get_entry(Id{Id::Memory{Scope::named("team"), "a/b"}});
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->text, "nested memory");
  // The asset ref/guide.md classifies as this same skill, so a load that took it would store the
  // wrong text under a correct key. The key list could not show that, but the text does.
  const WorkspaceEntry* skill_entry = workspace.get_entry(Id{Id::Skill{Scope::global(), "s"}});
  ASSERT_NE(skill_entry, nullptr);
  EXPECT_EQ(skill_entry->text, skill);

  // The four kinds that others refer to are parsed.
  EXPECT_TRUE(workspace.corpus().has_content("intro"));
  EXPECT_NE(workspace.corpus().prompt("review"), nullptr);
  EXPECT_NE(workspace.corpus().prompt("readme"), nullptr);
  EXPECT_NE(workspace.corpus().flow("weekly"), nullptr);
  EXPECT_NE(workspace.corpus().context("team"), nullptr);
  // The folder contexts/global exists here only for its skill; without a values.yaml there is no
  // context of that name.
  EXPECT_EQ(workspace.corpus().context("global"), nullptr);
}

// The text has what a normalising reader would change: a byte order mark, CRLF line ends and
// trailing spaces. It must come back byte for byte.
TEST(WorkspaceLoad, KeepsTheTextAsWrittenAndTheFileTime) {
  TempDir dir;
  const std::string text = "\xef\xbb\xbf---\r\nslug: a\r\n---\r\n\r\nno normalising  \r\n";
  write_file(dir / "prompts" / "a.md", text);
  // The first time is the access time and the second the modification time; they differ, so taking
  // the wrong one would show. The check of the nanoseconds needs a file system that stores them in
  // full.
  const timespec times[2] = {{.tv_sec = 1'700'000'000, .tv_nsec = 0},
                             {.tv_sec = 1'700'000'123, .tv_nsec = 456'789'012}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "prompts" / "a.md").c_str(), times, 0), 0);

  const Workspace workspace = loaded(dir.path());
  const WorkspaceEntry* entry = workspace.get_entry(Id{Id::Prompt{"a"}});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text, text);
  EXPECT_EQ(entry->mtime, (platform::FileTime{1'700'000'123, 456'789'012}));
}

// All four roots give a successful, empty load instead of an error: a missing path, a plain file,
// a path below a plain file and a link to nothing. The root is kept as given even then.
TEST(WorkspaceLoad, AMissingRootOrOneThatIsNoFolderHasNoArtifacts) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const fs::path& root : {dir / "missing", dir / "file", dir / "file" / "below", dir / "dangling"}) {
    SCOPED_TRACE(root);
    auto workspace = Workspace::load(root);
    ASSERT_TRUE(workspace) << workspace.error().message();
    EXPECT_EQ(workspace->root(), root);
    EXPECT_THAT(keys_of(*workspace), IsEmpty());
  }
}

// Only the root may be reached through a link; the next test covers links below it, which are left
// alone.
TEST(WorkspaceLoad, TheRootItselfMayBeALink) {
  TempDir dir;
  write_file(dir / "real" / "prompts" / "a.md", prompt_text("a"));
  fs::create_directory_symlink(dir / "real", dir / "data");
  const Workspace workspace = loaded(dir / "data");
  EXPECT_THAT(keys_of(workspace), ElementsAreArray(texts_of({Id{Id::Prompt{"a"}}})));
}

TEST(WorkspaceLoad, LinksInsideAreNeitherFollowedNorRead) {
  TempDir dir;
  const fs::path root = dir / "data";
  write_file(dir / "elsewhere" / "prompts" / "leak.md", prompt_text("leak"));
  write_file(dir / "elsewhere" / "secret.md", content_text("secret"));
  write_file(dir / "elsewhere" / "team" / "values.yaml", context_text("team"));
  write_file(root / "contents" / "kept.md", content_text("kept"));
  // With this link the whole prompts folder lies outside the root, so following it would bring in
  // "leak".
  fs::create_directory_symlink(dir / "elsewhere" / "prompts", root / "prompts");
  fs::create_symlink(dir / "elsewhere" / "secret.md", root / "contents" / "secret.md");
  // The target is relative to the link's own folder and stays inside the root, so this shows that
  // links are skipped for being links, not for leading outside.
  fs::create_symlink("kept.md", root / "contents" / "alias.md");
  fs::create_directories(root / "contexts");
  fs::create_directory_symlink(dir / "elsewhere" / "team", root / "contexts" / "team");

  const Workspace workspace = loaded(root);
  EXPECT_THAT(keys_of(workspace), ElementsAreArray(texts_of({Id{Id::Content{"kept"}}})));
}

// Opening a fifo to read normally blocks until someone opens it to write, and nobody does here.
// The file type therefore has to be known before the open, or the load would hang.
TEST(WorkspaceLoad, AFifoAtAnArtifactPathIsNeverOpened) {
  TempDir dir;
  write_file(dir / "prompts" / "a.md", prompt_text("a"));
  ASSERT_EQ(::mkfifo((dir / "prompts" / "p.md").c_str(), 0600), 0);
  fs::create_directories(dir / "contexts" / "x");
  ASSERT_EQ(::mkfifo((dir / "contexts" / "x" / "values.yaml").c_str(), 0600), 0);

  const auto start = std::chrono::steady_clock::now();
  const Workspace workspace = loaded(dir.path());
  // The bound is generous: it is there to catch waiting on a fifo, not to measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_THAT(keys_of(workspace), ElementsAreArray(texts_of({Id{Id::Prompt{"a"}}})));
}

TEST(WorkspaceLoad, AFileThatIsNotUtf8IsOnlyMarked) {
  TempDir dir;
  // 0xe9 opens a three-byte character in UTF-8, and the line break after it cannot continue one,
  // so the file is invalid.
  write_file(dir / "prompts" / "latin.md", "---\nslug: latin\ntitle: Caf\xe9\n---\n");
  write_file(dir / "prompts" / "a.md", prompt_text("a"));
  const Workspace workspace = loaded(dir.path());
  const ArtifactId latin{Id::Prompt{"latin"}};
  EXPECT_TRUE(workspace.is_non_utf8(latin));
  EXPECT_EQ(workspace.get_entry(latin), nullptr);
  EXPECT_EQ(workspace.corpus().prompt("latin"), nullptr);
  // The list is written in sorted order already: kind names start with a capital letter, which
  // sorts before the "n" of "non-utf8".
  EXPECT_THAT(keys_of(workspace),
              ElementsAreArray({model::id_text(Id{Id::Prompt{"a"}}), "non-utf8 " + model::id_text(latin)}));
}

// What the load gives as "nobody": 0 when it succeeds, else 100 plus the errno when
// the operation is `operation`, 1 for any other operation.
int load_as_nobody(const fs::path& root, const std::string& operation) {
  // Only an int comes back, so the errno travels inside it: EACCES is 13 on Linux and gives 113.
  // An exit status holds eight bits, which leaves room for errno values up to 155. The operation
  // is compared first, so an error from another step gives 1 whatever its errno.
  return veltrix::testing::exit_code_as_nobody([&] {
    auto workspace = Workspace::load(root);
    if (workspace) return 0;
    return workspace.error().operation == operation ? 100 + workspace.error().code : 1;
  });
}

TEST(WorkspaceLoad, AnArtifactThatCannotBeReadFailsTheWholeLoad) {
  TempDir dir;
  // To reach a file, "nobody" needs search permission on each folder above it, and read permission
  // to list them.
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path locked = dir / "prompts" / "locked.md";
  write_file(dir / "prompts" / "a.md", prompt_text("a"));
  write_file(locked, prompt_text("locked"));
  fs::permissions(dir / "prompts", fs::perms(0755));
  fs::permissions(dir / "prompts" / "a.md", fs::perms(0644));
  // A file that is no artifact is never opened, so it cannot fail the load.
  write_file(dir / "prompts" / "notes.txt", "private");
  fs::permissions(dir / "prompts" / "notes.txt", fs::perms::none);
  // A control: the load succeeds while the artifacts are readable, so the failure below comes from
  // the one mode that changes. The operation does not matter here, as success gives 0 before it is
  // compared.
  ASSERT_EQ(load_as_nobody(dir.path(), ""), 0);

  fs::permissions(locked, fs::perms::none);
  // One unreadable artifact gives an error instead of a workspace without it, and the operation
  // names the full path.
  EXPECT_EQ(load_as_nobody(dir.path(), "open " + locked.string()), 100 + EACCES);
}

// Top-level folders of hundreds of files are read in runs on several threads: every
// file is in the load with its own text, and of two unreadable files in different runs
// the failure names the one listed first.
TEST(WorkspaceLoad, LargeFoldersLoadWholeAndFailAtTheFirstFileListed) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // Every prompt has the same text, so only file names tell them apart; the contents below each
  // have their own slug in the text.
  for (int i = 0; i < 700; ++i) write_file(dir / "prompts" / ("p-" + std::to_string(i) + ".md"), prompt_text("p"));
  for (int i = 0; i < 300; ++i) {
    write_file(dir / "contents" / ("c-" + std::to_string(i) + ".md"), content_text("c-" + std::to_string(i)));
  }
  Workspace workspace = loaded(dir.path());
  // 700 prompts and 300 contents; a run that was dropped or read twice over another's files would
  // change the count.
  EXPECT_EQ(workspace.entries().size(), 1000u);
  for (int i = 0; i < 300; ++i) {
    const std::string slug = "c-" + std::to_string(i);
    const WorkspaceEntry* entry = workspace.get_entry(Id{Id::Content{slug}});
    ASSERT_NE(entry, nullptr) << slug;
    // A text stored under the wrong file's identity would have another slug in it.
    EXPECT_EQ(entry->text, content_text(slug));
  }
  EXPECT_EQ(workspace.corpus().content("c-299")->slug, "c-299");

  // The order in which a folder lists its files is unspecified, so it is read from the folder
  // itself. The test relies on the load meeting the same order, which is why no file is added or
  // removed afterwards.
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(dir / "prompts")) listed.push_back(entry.path());
  ASSERT_EQ(listed.size(), 700u);
  for (const char* folder : {"prompts", "contents"}) fs::permissions(dir / folder, fs::perms(0755));
  // Every file is made readable first, so the two locked next are the only ones that can fail.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0644));
  }
  // The later file is unreadable too, and its thread may fail first; the error must still name the
  // file at 300, independent of timing.
  fs::permissions(listed[600], fs::perms::none);
  fs::permissions(listed[300], fs::perms::none);
  EXPECT_EQ(load_as_nobody(dir.path(), "open " + listed[300].string()), 100 + EACCES);
}

// The runs of a large folder are read before the context folders, yet of an unreadable
// file in each the failure still names the one the walk meets first.
TEST(WorkspaceLoad, AFailureInAContextAndOneInALargeFolderNameTheOneListedFirst) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  for (int i = 0; i < 200; ++i) write_file(dir / "prompts" / ("p-" + std::to_string(i) + ".md"), prompt_text("p"));
  for (const char* slug : {"a", "b", "c"}) {
    write_file(dir / "contexts" / slug / "values.yaml", context_text(slug));
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  std::vector<fs::path> prompts;
  for (const auto& entry : fs::directory_iterator(dir / "prompts")) prompts.push_back(entry.path());
  std::vector<fs::path> contexts;
  for (const auto& entry : fs::directory_iterator(dir / "contexts")) contexts.push_back(entry.path());
  // The last file listed in prompts and the values file of the last context listed are locked, so
  // each failure comes after readable files of its own folder.
  const fs::path in_run = prompts.back();
  const fs::path in_context = contexts.back() / "values.yaml";
  fs::permissions(in_run, fs::perms::none);
  fs::permissions(in_context, fs::perms::none);
  // Which failure counts as first depends on how the root lists its two folders, so the test looks
  // that up. If contexts comes first, its file is expected although the prompts have been read by
  // then.
  fs::path first;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename() == "prompts" || entry.path().filename() == "contexts") {
      first = entry.path().filename() == "prompts" ? in_run : in_context;
      break;
    }
  }
  EXPECT_EQ(load_as_nobody(dir.path(), "open " + first.string()), 100 + EACCES);
}

TEST(WorkspaceLoad, OnlyAnUnreadableFolderThatCanHoldArtifactsFailsTheLoad) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  write_file(dir / "prompts" / "a.md", prompt_text("a"));
  const fs::path skill = dir / "contexts" / "team" / "skills" / "s";
  // The skill folder stays empty, without a SKILL.md, so the failure at the end comes from the
  // folder alone and not from a file in it.
  fs::create_directories(skill);
  // None of these can hold an artifact: two lie under top-level folders of no kind, "notes" is no
  // folder of a context, and prompts are not kept in subfolders.
  for (const char* folder : {".git/objects", "node_modules/x", "contexts/team/notes", "prompts/old"}) {
    fs::create_directories(dir / folder);
  }
  // The parents stay open throughout, so that each later result depends only on the innermost
  // folder.
  for (const char* folder : {"prompts", ".git", "node_modules", "contexts", "contexts/team", "contexts/team/skills"}) {
    fs::permissions(dir / folder, fs::perms(0755));
  }
  fs::permissions(skill, fs::perms(0755));
  fs::permissions(dir / "prompts" / "a.md", fs::perms(0644));
  // A control before any folder is locked.
  ASSERT_EQ(load_as_nobody(dir.path(), ""), 0);

  // Folders where no kind keeps an artifact are never entered.
  for (const char* folder : {".git/objects", "node_modules/x", "contexts/team/notes", "prompts/old"}) {
    fs::permissions(dir / folder, fs::perms::none);
  }
  // Still 0: a load that tried to list one of the four locked folders would be refused and fail.
  EXPECT_EQ(load_as_nobody(dir.path(), ""), 0);

  // An unreadable skill folder might hide a SKILL.md, so it is an error and not an absent skill.
  // The operation names the folder, since that is what could not be opened.
  fs::permissions(skill, fs::perms::none);
  EXPECT_EQ(load_as_nobody(dir.path(), "open " + skill.string()), 100 + EACCES);
}

// Each text says slug "b" in a file or folder named "a". The corpus must be keyed by "a", and the
// parsed value must have its slug set to "a" as well, so that both agree.
TEST(WorkspaceLoad, TheFileNameDecidesTheSlug) {
  TempDir dir;
  write_file(dir / "contents" / "a.md", content_text("b"));
  write_file(dir / "prompts" / "a.md", prompt_text("b"));
  write_file(dir / "flows" / "a.yaml", flow_text("b"));
  write_file(dir / "contexts" / "a" / "values.yaml", context_text("b"));
  const Workspace workspace = loaded(dir.path());
  const resolve::Corpus& corpus = workspace.corpus();
  ASSERT_TRUE(corpus.has_content("a"));
  EXPECT_EQ(corpus.content("a")->slug, "a");
  ASSERT_NE(corpus.prompt("a"), nullptr);
  EXPECT_EQ(corpus.prompt("a")->slug, "a");
  ASSERT_NE(corpus.flow("a"), nullptr);
  EXPECT_EQ(corpus.flow("a")->slug, "a");
  ASSERT_NE(corpus.context("a"), nullptr);
  EXPECT_EQ(corpus.context("a")->slug, "a");
  // The slug in the text must not make a second way in: nothing is found under "b" for any of the
  // four kinds.
  EXPECT_FALSE(corpus.has_content("b"));
  EXPECT_EQ(corpus.prompt("b"), nullptr);
  EXPECT_EQ(corpus.flow("b"), nullptr);
  EXPECT_EQ(corpus.context("b"), nullptr);
}

// Parsing and loading are separate: a text that does not parse is still kept as an entry and does
// not fail the load, but lookups in the corpus give null.
TEST(WorkspaceLoad, ATextThatDoesNotParseStaysAnEntryOutsideTheCorpus) {
  TempDir dir;
  write_file(dir / "prompts" / "broken.md", "no front matter");
  write_file(dir / "flows" / "broken.yaml", "title: [unclosed");
  write_file(dir / "prompts" / "a.md", prompt_text("a", "<!-- block: content_ref slug=intro -->\n"));
  const Workspace workspace = loaded(dir.path());
  EXPECT_NE(workspace.get_entry(Id{Id::Prompt{"broken"}}), nullptr);
  EXPECT_NE(workspace.get_entry(Id{Id::Flow{"broken"}}), nullptr);
  EXPECT_EQ(workspace.corpus().prompt("broken"), nullptr);
  EXPECT_EQ(workspace.corpus().flow("broken"), nullptr);
  // The index is built along: the prompt refers to a content that is missing.
  const auto& referrers = resolve::Corpus::referrers(workspace.reference_index(), Id{Id::Content{"intro"}});
  // The content "intro" does not exist, yet it has a referrer: the index is keyed by what texts
  // refer to, not by what is there.
  ASSERT_EQ(referrers.size(), 1U);
  EXPECT_EQ(referrers[0].artifact, (Id{Id::Prompt{"a"}}));
}

// A large folder is read and parsed on many threads at once: its corpus and reference
// index are what parsing every text it read gives, none dropped or left stale.
TEST(WorkspaceLoad, ALargeFolderIndexesAsAReindexOfItsTexts) {
  TempDir dir;
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    // Contents repeat after 300, so p-7 and p-307 both refer to c-7. Prompts form a ring: p-0
    // refers to p-1, and p-599 wraps round to p-0.
    const std::string refs = "<!-- block: content_ref slug=c-" + std::to_string(i % 300) +
                             " -->\n<!-- block: prompt_ref slug=p-" + std::to_string((i + 1) % 600) + " -->\n";
    write_file(dir / "prompts" / ("p-" + n + ".md"), prompt_text("p-" + n, refs));
  }
  // Every text has the slug "x", so a corpus that took slugs from the text would fold all 300 into
  // one.
  for (int i = 0; i < 300; ++i) write_file(dir / "contents" / ("c-" + std::to_string(i) + ".md"), content_text("x"));
  for (int i = 0; i < 80; ++i) {
    const std::string n = std::to_string(i);
    write_file(dir / "flows" / ("f-" + n + ".yaml"), flow_text("f-" + n));
    write_file(dir / "contexts" / ("k-" + n) / "values.yaml", context_text("k-" + n));
  }
  write_file(dir / "prompts" / "broken.md", "no front matter");
  const Workspace workspace = loaded(dir.path());
  // 600 prompts, the broken one, 300 contents, 80 flows and 80 contexts make 1061.
  ASSERT_EQ(workspace.entries().size(), 1061u);

  // The expected result comes from the same texts, put one by one into an empty workspace and
  // indexed in one go, so the two differ only if loading indexed something wrongly.
  Workspace rebuilt;
  for (const auto& [id, entry] : workspace.entries()) rebuilt.put_text(id, entry.text, entry.mtime);
  rebuilt.reindex();
  std::size_t records = 0;
  for (const auto& [id, entry] : workspace.entries()) {
    SCOPED_TRACE(model::id_text(id));
    if (const auto* prompt = std::get_if<Id::Prompt>(&id.value)) {
      const model::Prompt* want = rebuilt.corpus().prompt(prompt->slug);
      const model::Prompt* got = workspace.corpus().prompt(prompt->slug);
      // The broken prompt is null on both sides, so for prompts it is the agreement that is
      // checked first. The other kinds have no broken text here and must be present.
      ASSERT_EQ(got == nullptr, want == nullptr);
      if (got != nullptr) {
        EXPECT_EQ(*got, *want);
      }
    } else if (const auto* content = std::get_if<Id::Content>(&id.value)) {
      ASSERT_NE(workspace.corpus().content(content->slug), nullptr);
      EXPECT_EQ(*workspace.corpus().content(content->slug), *rebuilt.corpus().content(content->slug));
    } else if (const auto* flow = std::get_if<Id::Flow>(&id.value)) {
      ASSERT_NE(workspace.corpus().flow(flow->slug), nullptr);
      EXPECT_EQ(*workspace.corpus().flow(flow->slug), *rebuilt.corpus().flow(flow->slug));
    } else if (const auto* context = std::get_if<Id::Context>(&id.value)) {
      ASSERT_NE(workspace.corpus().context(context->slug), nullptr);
      EXPECT_EQ(*workspace.corpus().context(context->slug), *rebuilt.corpus().context(context->slug));
    }
    ++records;
  }
  EXPECT_EQ(records, 1061u);
  EXPECT_EQ(workspace.corpus().prompt("broken"), nullptr);
  EXPECT_EQ(workspace.corpus().content("c-7")->slug, "c-7");  // the file's name, not the text's

  // Every prompt is named by one other and names one content of the 300: two each.
  const auto referrers_of = [](const resolve::ReferenceIndex& index, const ArtifactId& target) {
    std::vector<std::string> texts;
    for (const auto& referrer : resolve::Corpus::referrers(index, target)) texts.push_back(model::id_text(referrer.artifact));
    // Sorting leaves the order of referrers out of the comparison; only who refers to the target
    // counts.
    std::ranges::sort(texts);
    return texts;
  };
  // Equal sizes together with the loop over the rebuilt index rule out extra targets too: the loop
  // alone would miss a target that only the loaded index has.
  ASSERT_EQ(workspace.reference_index().size(), rebuilt.reference_index().size());
  for (const auto& [target, referrers] : rebuilt.reference_index()) {
    SCOPED_TRACE(model::id_text(target));
    EXPECT_EQ(referrers_of(workspace.reference_index(), target), referrers_of(rebuilt.reference_index(), target));
  }
  // The texts are sorted as strings, so p-307 comes before p-7.
  EXPECT_EQ(referrers_of(workspace.reference_index(), Id{Id::Content{"c-7"}}),
            (std::vector<std::string>{model::id_text(Id{Id::Prompt{"p-307"}}), model::id_text(Id{Id::Prompt{"p-7"}})}));
  // The wrapped end of the ring: (599 + 1) % 600 is 0.
  EXPECT_EQ(referrers_of(workspace.reference_index(), Id{Id::Prompt{"p-0"}}),
            std::vector<std::string>{model::id_text(Id{Id::Prompt{"p-599"}})});
}

}  // namespace
}  // namespace veltrix::workspace
