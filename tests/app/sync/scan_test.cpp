// The deployable sources of a context and the native copies a target holds of them.
#include "app/sync/scan.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "app/commands/invalid_imports.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/source_reads.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "core/content_hash.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::scan {
namespace {

namespace fs = std::filesystem;
using veltrix::model::ArtifactId;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using Scope = veltrix::model::context_scope::Context;

// A prefix: the reason the parser gave is appended to it, while the text below is a complete
// message.
constexpr std::string_view kInvalid = "The source is invalid; its last valid installation is preserved: ";
constexpr std::string_view kKeepsClaude =
    "The memory still has its CLAUDE.md; its installed copies are kept as they are";

// Builds the smallest SKILL.md the tests use as valid. The draft line is written only when asked
// for, so a skill that isn't a draft has no such field at all.
std::string skill(std::string_view name, bool draft = false) {
  return "---\nname: " + std::string(name) + "\ndescription: d\n" + (draft ? "draft: true\n" : "") + "---\nBody\n";
}

TEST(SnapshotTime, ATimeBeforeNineteenSeventyIsTheEpoch) {
  // One second before the epoch is clamped, not printed as 1969. The second case shows the
  // fraction padded to nine digits: 5 nanoseconds become .000000005.
  EXPECT_EQ(snapshot_time(veltrix::platform::FileTime{-1, 0}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(snapshot_time(veltrix::platform::FileTime{1700000000, 5}), "2023-11-14T22:13:20.000000005Z");
}

TEST(ClassifySourcePath, EveryKindAndScope) {
  const auto global = Scope::global();
  const auto team = Scope::named("team");
  struct Case {
    std::string_view context;
    std::string_view key;
    std::optional<ArtifactId> artifact;
  };
  // A skill owns whatever lies below its folder, at any depth, while a command or agent must be a
  // single .md file directly in its folder with a name before the extension. A memory is named by
  // the folders between memories/ and AGENTS.md, so "memories/a/b/AGENTS.md" gives "a/b" and the
  // top one gives an empty name. Matching is case-sensitive and by whole path pieces, which is why
  // "memories/xAGENTS.md" is nothing.
  const Case cases[] = {
      {"global", "skills/a/b/c.png", ArtifactId{ArtifactId::Skill{global, "a"}}},
      {"team", "skills/a/SKILL.md", ArtifactId{ArtifactId::Skill{team, "a"}}},
      {"team", "skills", std::nullopt},
      {"team", "commands/x.md", ArtifactId{ArtifactId::Command{team, "x"}}},
      {"team", "agents/x.md", ArtifactId{ArtifactId::Agent{team, "x"}}},
      {"team", "commands/x/y.md", std::nullopt},
      {"team", "agents/x.txt", std::nullopt},
      {"team", "commands/.md", std::nullopt},
      {"team", "Commands/x.md", std::nullopt},
      {"global", "memories/AGENTS.md", ArtifactId{ArtifactId::Memory{global, ""}}},
      {"team", "memories/a/b/AGENTS.md", ArtifactId{ArtifactId::Memory{team, "a/b"}}},
      {"team", "memories/notes/CLAUDE.md", std::nullopt},
      {"team", "memories/xAGENTS.md", std::nullopt},
      {"team", "memories/a/AGENTS.md.bak", std::nullopt},
      {"team", "AGENTS.md", std::nullopt},
      {"team", "", std::nullopt},
      // Pieces no target may hold.
      {"team", "memories//AGENTS.md", std::nullopt},
      {"team", "memories/../x/AGENTS.md", std::nullopt},
      {"team", "skills/./SKILL.md", std::nullopt},
      {"team", "skills/x\\..\\..\\evil/a.md", std::nullopt},
      {"team", "commands/line\nfeed.md", std::nullopt},
      {"team", "agents/bad\xff.md", std::nullopt},
  };
  for (const auto& [context, key, artifact] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(classify_source_path(context, key), artifact);
  }
  // Both the context and the artifact must match: the last check has a fitting key and fails only
  // because "global" is not "team".
  EXPECT_TRUE(path_belongs_to("team", ArtifactId{ArtifactId::Skill{team, "a"}}, "skills/a/x/y.md"));
  EXPECT_FALSE(path_belongs_to("team", ArtifactId{ArtifactId::Skill{team, "a"}}, "skills/b/SKILL.md"));
  EXPECT_FALSE(path_belongs_to("global", ArtifactId{ArtifactId::Skill{team, "a"}}, "skills/a/SKILL.md"));
}

// A data folder of one named context with every case the walk meets.
class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A memory has its draft mark in this file at the root, not in its own text, unlike skills and
    // commands, which carry it in their frontmatter.
    write_file(root() / "memory-meta.yaml", "memories:\n- context: acme\n  subpath: draftm\n  draft: true\n");
    write_file(context() / "skills/review/SKILL.md", skill("review"));
    // The length is given because the bytes include a NUL, at which a plain C string would end
    // after two bytes.
    write_file(context() / "skills/review/assets/logo.png", std::string("\xff\xfe\x00png", 6));
    write_file(context() / "skills/drafty/SKILL.md", skill("drafty", true));
    write_file(context() / "skills/drafty/notes.md", "notes");
    // Present but without frontmatter. The asset beside it is fine by itself, so its refusal in
    // later tests can only come from this file.
    write_file(context() / "skills/broken/SKILL.md", "no fence");
    write_file(context() / "skills/broken/a.md", "asset");
    write_file(context() / "skills/noskill/readme.md", "readme");
    // A folder that has the name of the skill file, to show that the name alone does not make a
    // skill.
    fs::create_directories(context() / "skills/dirskill/SKILL.md");
    write_file(context() / "skills/dirskill/a.md", "a");
    write_file(context() / "commands/c.md", "---\nname: c\ndescription: d\n---\nRun\n");
    write_file(context() / "commands/d.md", "---\nname: d\ndescription: d\ndraft: true\n---\nRun\n");
    write_file(context() / "commands/git/x.md", "nested");
    // The byte 0xe9 followed by a line feed is not valid UTF-8, so the file can be hashed as bytes
    // but not read as text.
    write_file(context() / "commands/latin.md", "---\nname: latin\ndescription: caf\xe9\n---\n");
    write_file(context() / "agents/a.md", "---\nname: a\ndescription: d\n---\nAct\n");
    write_file(context() / "memories/AGENTS.md", "# acme\n");
    write_file(context() / "memories/team/AGENTS.md", "# team\n");
    write_file(context() / "memories/team/CLAUDE.md", "# old team\n");
    write_file(context() / "memories/draftm/AGENTS.md", "# draft\n");
    write_file(context() / "memories/old/CLAUDE.md", "# old\n");
    write_file(context() / "notes.txt", "not deployable");
    write_file(context() / "commands/line\nfeed.md", "---\nname: x\ndescription: d\n---\n");
    // What a shared clone may commit to reach outside the data folder.
    write_file(outside_ / "secret.md", "---\nname: linked\ndescription: d\n---\nsecret\n");
    write_file(outside_ / "folder/SKILL.md", skill("linkdir"));
    // Three ways a link can stand in: for the skill file, for a whole skill folder and for a
    // command. The linked texts have well-formed frontmatter, so a refusal is due to the link and
    // not to the content.
    fs::create_directories(context() / "skills/linked");
    fs::create_symlink(outside_ / "secret.md", context() / "skills/linked/SKILL.md");
    fs::create_symlink(outside_ / "folder", context() / "skills/linkdir");
    fs::create_symlink(outside_ / "secret.md", context() / "commands/link.md");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // walk that opened one that way would hang instead of failing.
    ASSERT_EQ(::mkfifo((context() / "commands/fifo.md").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((context() / "skills/fifoskill").c_str(), 0600), 0);
    fs::create_directories(context() / "skills/fifo");
    ASSERT_EQ(::mkfifo((context() / "skills/fifo/SKILL.md").c_str(), 0600), 0);
  }

  const fs::path& root() const { return data_.path(); }
  fs::path context() const { return root() / "contexts/acme"; }

  TempDir data_;
  TempDir outside_;
};

TEST_F(DataFolder, WalkGivesSourcesDraftsAndLegacyMemories) {
  auto scan = scan_context_dir(root(), "acme");
  ASSERT_TRUE(scan) << scan.error();
  KeySet keys;
  for (const auto& [key, seen] : scan->sources) keys.insert(key);
  // The walk collects but doesn't judge: the broken skill and the command that isn't UTF-8 are
  // listed. Left out are folders without a regular SKILL.md, nested commands, links, FIFOs and the
  // name with a line feed.
  EXPECT_EQ(keys, (KeySet{"agents/a.md", "commands/c.md", "commands/d.md", "commands/latin.md", "memories/AGENTS.md",
                          "memories/draftm/AGENTS.md", "memories/team/AGENTS.md", "skills/broken/SKILL.md",
                          "skills/broken/a.md", "skills/drafty/SKILL.md", "skills/drafty/notes.md",
                          "skills/review/SKILL.md", "skills/review/assets/logo.png"}));
  // A draft skill is given as a folder prefix and not as keys, so that "skills/drafty/" covers
  // notes.md as well as SKILL.md.
  EXPECT_EQ(scan->draft_keys, (KeySet{"commands/d.md", "memories/draftm/AGENTS.md"}));
  EXPECT_EQ(scan->draft_skill_prefixes, (KeySet{"skills/drafty/"}));
  // Legacy memories go by the key their AGENTS.md has or would have. The "old" memory has only a
  // CLAUDE.md, so it appears here and is absent from the sources.
  EXPECT_EQ(scan->legacy_memory_keys, (KeySet{"memories/old/AGENTS.md", "memories/team/AGENTS.md"}));
  struct stat status {};
  ASSERT_EQ(::stat((context() / "agents/a.md").c_str(), &status), 0);
  // The expected time is taken from the file itself, since the moment of writing is not known in
  // advance.
  EXPECT_EQ(scan->sources.at("agents/a.md"),
            (FileObservation{veltrix::file_hash_for_sync("---\nname: a\ndescription: d\n---\nAct\n"),
                             snapshot_time(status)}));
}

// All four cases must give an empty scan and not an error: an unknown name, a link to a real
// context, a name that climbs out of the contexts folder, and a missing root.
TEST_F(DataFolder, MissingOrLinkedContextIsEmpty) {
  EXPECT_EQ(scan_context_dir(root(), "nobody"), ContextScan{});
  fs::create_symlink(context(), root() / "contexts/alias");
  EXPECT_EQ(scan_context_dir(root(), "alias"), ContextScan{});
  EXPECT_EQ(scan_context_dir(root(), ".."), ContextScan{});
  EXPECT_EQ(scan_context_dir(root() / "missing", "acme"), ContextScan{});
}

TEST_F(DataFolder, ReadSourceGivesBytesOrWhyNot) {
  struct Case {
    std::string_view key;
    std::expected<std::string, std::string> result;
  };
  // The messages show the order of the checks. "skills/linked/x.md" fails on the asked file,
  // before its linked SKILL.md matters, while "skills/noskill/readme.md" is read first and then
  // refused for want of a SKILL.md. An asset shares the fate of its skill: skills/broken/a.md is
  // refused with the parser's complaint about SKILL.md. The image passes although it isn't UTF-8,
  // which a command must be.
  const Case cases[] = {
      {"skills/review/assets/logo.png", std::string("\xff\xfe\x00png", 6)},
      {"commands/c.md", "---\nname: c\ndescription: d\n---\nRun\n"},
      {"notes.txt", std::unexpected("The source is not a deployable artifact")},
      {"memories/team/AGENTS.md", std::unexpected(std::string(kKeepsClaude))},
      {"skills/broken/a.md",
       std::unexpected(std::string(kInvalid) + "missing or unterminated `---` frontmatter fence")},
      {"commands/latin.md", std::unexpected("The source is not valid UTF-8")},
      {"commands/missing.md", std::unexpected("read source: No such file or directory")},
      {"commands/link.md", std::unexpected("read source: Too many levels of symbolic links")},
      {"commands/fifo.md", std::unexpected("read source: Invalid argument")},
      {"skills/noskill/readme.md", std::unexpected("read source SKILL.md: No such file or directory")},
      {"skills/linked/x.md", std::unexpected("read source: No such file or directory")},
  };
  for (const auto& [key, result] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(read_source(root(), "acme", key), result);
  }
  // Each refusal carries the kind of its cause, which alone decides a retry.
  struct Kind {
    std::string_view key;
    FailureKind kind;
  };
  // A missing file and a kept CLAUDE.md have kinds of their own. The unknown key and the two
  // sources with bad content share one.
  for (auto [key, kind] : {Kind{"skills/broken/a.md", FailureKind::invalid_source},
                           Kind{"commands/latin.md", FailureKind::invalid_source},
                           Kind{"notes.txt", FailureKind::invalid_source},
                           Kind{"memories/team/AGENTS.md", FailureKind::policy},
                           Kind{"commands/missing.md", FailureKind::source_gone}}) {
    SCOPED_TRACE(key);
    auto read = read_source(root(), "acme", key);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, kind);
  }
}

// The target scan judges each source from the bytes its walk read: within the cycle's
// scope every source then answers as a fresh read of the file does, with the bytes the
// walk hashed, and keeps them after an edit until the scope ends.
TEST_F(DataFolder, TheTargetScanJudgesFromTheBytesItHashed) {
  // Read before the scope opens and before the edits, so these are answers that no kept reading
  // can have influenced.
  std::map<std::string, SourceRead, std::less<>> fresh;
  auto first = repository_guard::scan_target_sources(root(), "acme");
  ASSERT_TRUE(first) << first.error();
  for (const auto& [key, observation] : first->sources) fresh.emplace(key, read_source(root(), "acme", key));
  const std::string edited = "---\nname: a\ndescription: d\n---\nedited\n";
  {
    // Readings are kept for the lifetime of this object. The scan must come after it, or its bytes
    // would not be there for the calls below.
    const SourceReadScope cycle;
    auto scan = repository_guard::scan_target_sources(root(), "acme");
    ASSERT_TRUE(scan) << scan.error();
    ASSERT_EQ(scan->sources.size(), fresh.size());
    // Edited between the scan and the readings: a reading that went back to the disk would give
    // the new text for a.md and a refusal for c.md.
    write_file(context() / "agents/a.md", edited);
    write_file(context() / "commands/c.md", "no fence");
    KeySet invalid;
    for (const auto& [key, observation] : scan->sources) {
      SCOPED_TRACE(key);
      const auto reading = read_source(root(), "acme", key);
      EXPECT_EQ(reading, fresh.at(key));
      if (!reading) invalid.insert(key);
      // Memories are left out here: for the other kinds the reading must hash to exactly what the
      // scan observed, which ties the two to the same bytes.
      if (reading && !key.starts_with("memories/")) {
        EXPECT_EQ(veltrix::file_hash_for_sync(*reading), observation.hash);
      }
    }
    EXPECT_EQ(scan->invalid_sources, invalid);
    // The set comparison above would also hold if both sides were empty, so two sources known to
    // be invalid are named.
    EXPECT_TRUE(invalid.contains("skills/broken/a.md"));
    EXPECT_TRUE(invalid.contains("commands/latin.md"));
  }
  // The scope closed with the brace above, so the same call now reaches the edited file, and a new
  // scan finds c.md invalid.
  EXPECT_EQ(read_source(root(), "acme", "agents/a.md"), edited);
  auto after = repository_guard::scan_target_sources(root(), "acme");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->sources.at("agents/a.md").hash, veltrix::file_hash_for_sync(edited));
  EXPECT_TRUE(after->invalid_sources.contains("commands/c.md"));
}

TEST_F(DataFolder, InspectSourceProtectsPresentInvalidSources) {
  struct Case {
    std::string_view key;
    std::optional<std::string> error;
  };
  // Absence is no error here, unlike in a read: commands/gone.md and an asset of a missing skill
  // both pass. What exists and can't be used is reported, and so is a key of no known kind.
  const Case cases[] = {
      {"commands/c.md", std::nullopt},
      {"commands/gone.md", std::nullopt},
      {"skills/gone/asset.md", std::nullopt},
      {"skills/review/assets/logo.png", std::nullopt},
      {"skills/broken/a.md", std::string(kInvalid) + "missing or unterminated `---` frontmatter fence"},
      {"memories/team/AGENTS.md", std::string(kKeepsClaude)},
      {"notes.txt", "Unknown source"},
      {"commands/link.md", "inspect source: Too many levels of symbolic links"},
  };
  for (const auto& [key, error] : cases) {
    SCOPED_TRACE(key);
    auto inspected = inspect_source(root(), "acme", key);
    // Turns the result round, so that success becomes an empty optional and a failure becomes its
    // text, which the table can hold directly.
    EXPECT_EQ(inspected ? std::nullopt : std::optional(inspected.error()), error);
  }
  // False for a memory that doesn't exist, for one without a CLAUDE.md, and for a key outside
  // memories/ even though its tail matches the memory that does keep one.
  EXPECT_EQ(memory_keeps_claude_md(root(), "acme", "memories/nothing/AGENTS.md"), false);
  EXPECT_EQ(memory_keeps_claude_md(root(), "acme", "memories/AGENTS.md"), false);
  EXPECT_EQ(memory_keeps_claude_md(root(), "acme", "skills/team/AGENTS.md"), false);
}

// A missing file, a folder, a link and a FIFO in the place of SKILL.md all answer false as an
// ordinary result, not as an error.
TEST_F(DataFolder, SkillFolderNeedsARegularSkillFile) {
  EXPECT_EQ(is_skill_folder(context() / "skills/review"), true);
  EXPECT_EQ(is_skill_folder(context() / "skills/noskill"), false);
  EXPECT_EQ(is_skill_folder(context() / "skills/dirskill"), false);
  EXPECT_EQ(is_skill_folder(context() / "skills/linked"), false);
  EXPECT_EQ(is_skill_folder(context() / "skills/fifo"), false);
}

// A target of the named context acme holding native copies in every case.
class TargetCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root() / ".claude/skills/review/SKILL.md", "review");
    write_file(root() / ".claude/skills/nested/SKILL.md", "nested");
    // A .git folder inside a skill does not hide that skill: its SKILL.md is still observed below.
    // The same folder under sub/ does hide the memory there.
    fs::create_directories(root() / ".claude/skills/nested/.git");
    write_file(root() / ".claude/skills/review/.git/x.md", "git");
    write_file(root() / ".claude/skills/noskill/x.md", "x");
    write_file(root() / ".claude/commands/c.md", "c");
    // The tests ask for commands/d.md, and the file on disk differs in case, so it must not be
    // found. This relies on a file system that tells the two names apart.
    write_file(root() / ".claude/commands/D.md", "d");
    ASSERT_EQ(::mkfifo((root() / ".claude/commands/fifo.md").c_str(), 0600), 0);
    write_file(outside_ / "a.md", "a");
    fs::create_directories(root() / ".claude/agents");
    fs::create_symlink(outside_ / "a.md", root() / ".claude/agents/a.md");
    write_file(root() / "CLAUDE.md", "@AGENTS.md\n");
    // Written in mixed case to show that the folder is passed over whatever the case of its
    // letters.
    write_file(root() / "Node_Modules/x/CLAUDE.md", "@AGENTS.md\n");
    write_file(root() / "sub/CLAUDE.md", "@AGENTS.md\n");
    fs::create_directories(root() / "sub/.git");
    // An ordinary folder in itself: it is hidden only when a test passes "wt1" in the list of
    // folders to leave out.
    write_file(root() / "wt1/CLAUDE.md", "@AGENTS.md\n");
    write_file(outside_ / "linked/CLAUDE.md", "@AGENTS.md\n");
    fs::create_symlink(outside_ / "linked", root() / "linked");
  }

  const fs::path& root() const { return target_.path(); }

  // Asks for more than can be found, so each test shows what is dropped as well as what is kept.
  // The last key belongs to no kind of artifact.
  const KeySet keys_ = {"skills/review/SKILL.md", "skills/nested/SKILL.md", "skills/review/.git/x.md",
                        "skills/noskill/x.md",   "commands/c.md",          "commands/d.md",
                        "commands/fifo.md",      "agents/a.md",            "memories/AGENTS.md",
                        "memories/Node_Modules/x/AGENTS.md", "memories/sub/AGENTS.md", "memories/wt1/AGENTS.md",
                        "memories/linked/AGENTS.md", "notes.txt"};
  TempDir target_;
  TempDir outside_;
};

KeySet keys_of(const ObservationMap& copies) {
  KeySet keys;
  for (const auto& [key, seen] : copies) keys.insert(key);
  return keys;
}

TEST_F(TargetCopies, OnlyReachableRegularCopiesAreObserved) {
  auto copies = observe_copies(root(), "acme", {"wt1"}, keys_, true);
  ASSERT_TRUE(copies) << copies.error();
  EXPECT_EQ(keys_of(*copies), (KeySet{"commands/c.md", "memories/AGENTS.md", "skills/nested/SKILL.md",
                                      "skills/review/SKILL.md"}));
  // The file ends with a line feed and the expected hash is of the text without it, so the
  // trailing line feed does not count for this copy.
  EXPECT_EQ(copies->at("memories/AGENTS.md").hash, veltrix::file_hash_for_sync("@AGENTS.md"));

  // Two arguments differ from the first call, and each lets in one more copy: the empty list
  // admits wt1, and the false flag admits the asset of a skill folder that has no SKILL.md.
  auto unchecked = observe_copies(root(), "acme", {}, keys_, false);
  ASSERT_TRUE(unchecked) << unchecked.error();
  EXPECT_EQ(keys_of(*unchecked), (KeySet{"commands/c.md", "memories/AGENTS.md", "memories/wt1/AGENTS.md",
                                         "skills/nested/SKILL.md", "skills/noskill/x.md", "skills/review/SKILL.md"}));
}

TEST_F(TargetCopies, OneKeyAndAMissingRoot) {
  auto one = context_source_paths(root(), "acme", {}, "commands/c.md", true);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(keys_of(*one), (KeySet{"commands/c.md"}));
  // A key without a copy, and likewise a target root that doesn't exist, gives an empty map and
  // not an error.
  EXPECT_EQ(context_source_paths(root(), "acme", {}, "commands/d.md", true), ObservationMap{});
  EXPECT_EQ(observe_copies(root() / "missing", "acme", {}, keys_, true), ObservationMap{});
}

TEST_F(TargetCopies, GlobalHomeFollowsItsLinkedClaudeFolder) {
  TempDir home;
  write_file(outside_ / "dotfiles/CLAUDE.md", "# global\n");
  write_file(outside_ / "dotfiles/skills/s/SKILL.md", "s");
  // For the global context the .claude folder of the home may itself be a link and is followed,
  // whereas a linked folder below a named context's target is not. The global memory is found
  // inside it, as .claude/CLAUDE.md.
  fs::create_symlink(outside_ / "dotfiles", home / ".claude");
  auto copies = observe_copies(home.path(), "global", {}, {"memories/AGENTS.md", "skills/s/SKILL.md"}, true);
  ASSERT_TRUE(copies) << copies.error();
  EXPECT_EQ(keys_of(*copies), (KeySet{"memories/AGENTS.md", "skills/s/SKILL.md"}));
}

TEST_F(TargetCopies, ListsEachFolderOnce) {
  // The object keeps the listings it has read, so its answers hold for the moment of the first
  // listing and it must not outlive the operation it serves.
  CopyResolution resolution(root(), "acme", {}, false);
  auto first = resolve_copy_path(resolution, ".claude/commands/c.md");
  // Two questions in one: whether the lookup worked, and whether it found a path. A missing copy
  // is a success with an empty optional, as the next lookup shows.
  ASSERT_TRUE(first && *first);
  write_file(root() / ".claude/commands/later.md", "later");
  // The listing read for c.md still answers: later.md came after it.
  auto cached = resolve_copy_path(resolution, ".claude/commands/later.md");
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(*cached, std::nullopt);
  // A new object has no listings yet, so it reads the folder again and sees the later file.
  CopyResolution fresh(root(), "acme", {}, false);
  auto listed = resolve_copy_path(fresh, ".claude/commands/later.md");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, std::optional<fs::path>(root() / ".claude/commands/later.md"));
}

// Runs `work` where file permissions hold: as it is for a user, in a child that gives
// root up for root. Gives what `work` answered.
std::string where_permissions_hold(const std::function<std::string()>& work) {
  // Root passes over permission bits, so a test that takes them away would see no failure. Any
  // other user can run the work in this process.
  if (::geteuid() != 0) return work();
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Stays the answer if a step of the drop fails, so the caller's comparison fails with a
    // telling text instead of the work running as root.
    std::string answer = "could not drop root";
    // The order matters: groups and group id have to go first, because after the user id is given
    // up the process may no longer change them.
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) answer = work();
    const char* at = answer.data();
    // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
    // stopped. Only this text gets back to the parent; whatever else the work changes in memory is
    // lost with the child.
    for (std::size_t left = answer.size(); left > 0;) {
      const ssize_t wrote = ::write(pipe_ends[1], at, left);
      if (wrote <= 0) break;
      at += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  // The parent's own write end had to be closed before this point: a read reports the end only
  // when no writer is left, and the loop below would otherwise never finish.
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pipe_ends[0]);
  // Waiting comes after the reading. The other way round, an answer larger than the pipe holds
  // would leave the child blocked in its write and the parent blocked in its wait.
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

// A context big enough that its files are read on several threads, in batches.
class ManySources : public ::testing::Test {
 protected:
  static constexpr int kSkills = 300;
  static constexpr int kCommands = 120;

  void SetUp() override {
    for (int i = 0; i < kSkills; ++i) {
      // Counting from 1000 gives names of equal length, s1000 to s1299.
      const std::string name = "s" + std::to_string(1000 + i);
      // True for 5, 42, 79 and so on up to 264, which makes eight draft skills.
      write_file(context() / "skills" / name / "SKILL.md", skill(name, i % 37 == 5));
      write_file(context() / "skills" / name / "notes.md", "notes " + std::to_string(i));
    }
    for (int i = 0; i < kCommands; ++i) {
      // Drafts are the commands 2, 13, 24 and so on up to 112, eleven in all. The filler grows by
      // 40 bytes a file, from nothing to 4760, so the files differ in size as well as in name.
      write_file(context() / "commands" / ("c" + std::to_string(i) + ".md"),
                 "---\nname: c\ndescription: d\n" + std::string(i % 11 == 2 ? "draft: true\n" : "") + "---\n" +
                     std::string(static_cast<std::size_t>(i) * 40, 'x') + "\n");
    }
    // Memories spread too: legacy CLAUDE.md files and drafts named in the meta file.
    for (int i = 0; i < 40; ++i) {
      const fs::path memory = context() / "memories" / ("m" + std::to_string(i));
      write_file(memory / "AGENTS.md", "# memory " + std::to_string(i) + "\n");
      // Gives a CLAUDE.md to the memories 4, 17 and 30. The draft memory m22 is none of them, so
      // the two marks never meet.
      if (i % 13 == 4) write_file(memory / "CLAUDE.md", "# old\n");
    }
    write_file(root() / "memory-meta.yaml", "memories:\n- context: acme\n  subpath: m22\n  draft: true\n");
    // The child that reads as another user must reach every file.
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    }
    // The iterator gives what lies below the root but not the root itself, which the other user
    // also has to pass through.
    fs::permissions(root(), fs::perms::all, fs::perm_options::add);
  }

  const fs::path& root() const { return data_.path(); }
  fs::path context() const { return root() / "contexts/acme"; }

  // The names of `folder` in the order the system lists them.
  static std::vector<std::string> listed(const fs::path& folder) {
    auto opened = veltrix::platform::open_folder(folder);
    EXPECT_TRUE(opened);
    auto entries = veltrix::platform::list_folder_entries(opened->get());
    EXPECT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(entry.name);
    return names;
  }

  // Every file below `relative` in walk order: a folder's entries as listed, depth first.
  static void walk_order(const fs::path& context, const std::string& relative, std::vector<std::string>& keys) {
    for (const std::string& name : listed(context / relative)) {
      const std::string key = relative.empty() ? name : relative + "/" + name;
      if (fs::is_directory(context / key)) {
        walk_order(context, key, keys);
      } else {
        keys.push_back(key);
      }
    }
  }

  // Reduces a scan to one text, since text is all that can come back from the child process.
  static std::string answer(const std::expected<ContextScan, std::string>& scan) {
    return scan ? "scanned " + std::to_string(scan->sources.size()) : scan.error();
  }

  TempDir data_;
};

TEST_F(ManySources, ASpreadWalkGivesWhatEachFileHoldsInWalkOrder) {
  auto scan = scan_context_dir(root(), "acme");
  ASSERT_TRUE(scan) << scan.error();
  std::vector<std::string> order;
  walk_order(context(), "", order);
  // The old CLAUDE.md files are on disk but are not sources, so they leave the expected list;
  // three files go.
  std::erase_if(order, [](const std::string& key) { return key.ends_with("/CLAUDE.md"); });
  // 2 * 300 + 120 + 40 = 760 files. A wrong count stops the test here, before the loop indexes
  // both lists together.
  ASSERT_EQ(order.size(), static_cast<std::size_t>(2 * kSkills + kCommands + 40));
  ASSERT_EQ(scan->seen.files.size(), order.size());
  KeySet drafts;
  KeySet draft_skills;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& key = order[i];
    SCOPED_TRACE(key);
    // The sources are compared by key, and this list by position, so a batch finished out of turn
    // would show here.
    EXPECT_EQ(scan->seen.files[i].first, key);
    struct stat status {};
    ASSERT_EQ(::stat((context() / key).c_str(), &status), 0);
    EXPECT_EQ(scan->seen.files[i].second, content_memo::identity_of(status));
    const std::string bytes = veltrix::testing::read_file(context() / key);
    EXPECT_EQ(scan->sources.at(key), (FileObservation{veltrix::file_hash_for_sync(bytes), snapshot_time(status)}));
    // A plain search is enough because no other generated text has these words. It can't find the
    // draft memory, whose mark is in the meta file, so that key is added after the loop.
    const bool draft = bytes.find("draft: true") != std::string::npos;
    if (draft && key.starts_with("commands/")) drafts.insert(key);
    // Cuts the eight characters of "SKILL.md" and keeps the slash: "skills/s1005/SKILL.md" becomes
    // "skills/s1005/".
    if (draft && key.ends_with("/SKILL.md")) draft_skills.insert(key.substr(0, key.size() - 8));
  }
  drafts.insert("memories/m22/AGENTS.md");
  EXPECT_EQ(scan->draft_keys, drafts);
  EXPECT_EQ(scan->draft_skill_prefixes, draft_skills);
  EXPECT_EQ(scan->legacy_memory_keys,
            (KeySet{"memories/m4/AGENTS.md", "memories/m17/AGENTS.md", "memories/m30/AGENTS.md"}));
  // Eleven commands and one memory. The fixed numbers make sure that the expected sets, which are
  // computed from the files, are not empty by mistake.
  EXPECT_EQ(drafts.size(), 12u);
  EXPECT_EQ(draft_skills.size(), 8u);
  // The memo answers the next walk alike.
  auto again = scan_context_dir(root(), "acme");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->sources, scan->sources);
  EXPECT_EQ(again->seen.files, scan->seen.files);
  EXPECT_EQ(again->draft_skill_prefixes, scan->draft_skill_prefixes);
}

TEST_F(ManySources, SourcesReadOnHelpersServeTheCallersLaterReadings) {
  // Broken before the reading, so that a refusal is among the results that have to be kept.
  write_file(context() / "commands/c7.md", "no fence");
  std::vector<std::string> keys;
  for (int i = 0; i < kCommands; ++i) keys.push_back("commands/c" + std::to_string(i) + ".md");
  keys.push_back("commands/missing.md");
  // Opened on the calling thread, before the reads, and open until the test ends; the later
  // readings here are served from it.
  const SourceReadScope cycle;
  std::vector<SourceRead> got;
  read_sources(root(), "acme", keys, [&](std::size_t i, const SourceRead& read) {
    // The results must be handed over one by one in the order of the keys, whichever read finishes
    // first. That makes got[i] the answer for keys[i] in the checks below.
    EXPECT_EQ(i, got.size());
    got.push_back(read);
  });
  ASSERT_EQ(got.size(), keys.size());
  EXPECT_EQ(got[3], veltrix::testing::read_file(context() / "commands/c3.md"));
  EXPECT_EQ(got[7], std::unexpected(std::string(kInvalid) + "missing or unterminated `---` frontmatter fence"));
  EXPECT_EQ(got.back(), std::unexpected(std::string("read source: No such file or directory")));
  const std::string before = *got[90];
  // One valid source is changed and the invalid one is mended. Both later readings must still give
  // the first answer, so a refusal is kept just as a text is.
  write_file(context() / "commands/c90.md", "---\nname: c\ndescription: d\n---\nchanged\n");
  write_file(context() / "commands/c7.md", "---\nname: c\ndescription: d\n---\nmended\n");
  EXPECT_EQ(read_source(root(), "acme", "commands/c90.md"), before);
  EXPECT_EQ(read_source(root(), "acme", "commands/c7.md"), got[7]);
}

// The failure reported is the first in walk order, whether a file read or a folder
// listing fails, and whichever batch of reads it falls in.
TEST_F(ManySources, AFailureIsTheFirstInWalkOrder) {
  // Positions in the listing decide which failure comes first, so the victims are chosen by index
  // from it and not by name.
  const std::vector<std::string> skills = listed(context() / "skills");
  ASSERT_EQ(skills.size(), static_cast<std::size_t>(kSkills));
  const fs::path early = context() / "skills" / skills[40] / "notes.md";
  const fs::path late = context() / "skills" / skills[270] / "notes.md";
  const fs::path unlisted = context() / "skills" / skills[280];
  // All three faults are present from the start and are mended one at a time in walk order, so
  // each scan must name the next one although later ones are still there.
  fs::permissions(early, fs::perms::none);
  fs::permissions(late, fs::perms::none);
  fs::permissions(unlisted, fs::perms::none);
  const auto scan = [&] { return answer(scan_context_dir(root(), "acme")); };
  EXPECT_EQ(where_permissions_hold(scan), "read " + early.string() + ": Permission denied");
  // The bit for others is needed too, because under root the scan runs as a different user from
  // the one that owns the file.
  fs::permissions(early, fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EQ(where_permissions_hold(scan), "read " + late.string() + ": Permission denied");
  fs::permissions(late, fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EQ(where_permissions_hold(scan), "read_dir " + unlisted.string() + ": Permission denied");
  fs::permissions(unlisted, fs::perms::all);
  // With nothing left to fail, the same walk gives the full count of 760, so the earlier failures
  // came from the permissions alone.
  EXPECT_EQ(where_permissions_hold(scan), "scanned " + std::to_string(2 * kSkills + kCommands + 40));
}

// The copies `observe_copies` finds, as a count, or its failure's text.
std::string observed_text(const fs::path& target, const KeySet& keys) {
  auto observed = observe_copies(target, "acme", {}, keys, false);
  return observed ? "observed " + std::to_string(observed->size()) : observed.error();
}

// Enough copies that they are read on several threads: each has its own observation,
// and the failure reported is the first in key order, of a read or of a listing.
TEST(ManyCopies, ObservedAsEachAloneAndFailingAtTheFirst) {
  TempDir target;
  KeySet keys;
  for (int i = 0; i < 100; ++i) {
    // Numbers from 100 to 199 have three digits each, so the order of the keys as text is also
    // their order as numbers.
    const std::string name = "c" + std::to_string(100 + i) + ".md";
    write_file(target / ".claude/commands" / name, "copy " + std::to_string(i));
    keys.insert("commands/" + name);
  }
  write_file(target / ".claude/skills/zz/SKILL.md", "zz");
  keys.insert("skills/zz/SKILL.md");
  // Opens the folders to the other user that the work may run as; without it the first failure
  // would be a folder on the way and not the one under test.
  for (const auto& entry : fs::recursive_directory_iterator(target.path())) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(target.path(), fs::perms::all, fs::perm_options::add);

  auto copies = observe_copies(target.path(), "acme", {}, keys, false);
  ASSERT_TRUE(copies) << copies.error();
  ASSERT_EQ(copies->size(), keys.size());
  struct stat status {};
  ASSERT_EQ(::stat((target / ".claude/commands/c142.md").c_str(), &status), 0);
  // File c142.md is number 42, because the names start at 100, so its text is "copy 42". A result
  // stored under the wrong key would have another hash.
  EXPECT_EQ(copies->at("commands/c142.md"),
            (FileObservation{veltrix::file_hash_for_sync("copy 42"), snapshot_time(status)}));

  // In key order "commands/c130.md" comes before "skills/zz/SKILL.md", so the failed read is
  // reported first, and the failed listing only after the file is mended.
  const fs::path unreadable = target / ".claude/commands/c130.md";
  const fs::path unlisted = target / ".claude/skills/zz";
  fs::permissions(unreadable, fs::perms::none);
  fs::permissions(unlisted, fs::perms::none);
  const auto observe = [&] { return observed_text(target.path(), keys); };
  EXPECT_EQ(where_permissions_hold(observe), "read " + unreadable.string() + ": Permission denied");
  fs::permissions(unreadable, fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EQ(where_permissions_hold(observe), "read_dir " + unlisted.string() + ": Permission denied");
  fs::permissions(unlisted, fs::perms::all);
  EXPECT_EQ(where_permissions_hold(observe), "observed " + std::to_string(keys.size()));
}

// Keys in many slices, each resolved on its own: the answer is still the one a single
// walk in key order gives, whichever later slice also fails.
TEST(ManyCopies, AnEarlyFolderThatCannotBeListedComesBeforeALaterUnreadableCopy) {
  TempDir target;
  KeySet keys;
  write_file(target / ".claude/agents/a.md", "a");
  keys.insert("agents/a.md");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "c" + std::to_string(100 + i) + ".md";
    write_file(target / ".claude/commands" / name, "copy " + std::to_string(i));
    keys.insert("commands/" + name);
  }
  for (const auto& entry : fs::recursive_directory_iterator(target.path())) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(target.path(), fs::perms::all, fs::perm_options::add);
  // The reverse of the case above: "agents/" sorts before "commands/", so now the listing must
  // win, although the unreadable copy, number 250 of 300, lies in a much later part of the keys.
  const fs::path unlisted = target / ".claude/agents";
  const fs::path unreadable = target / ".claude/commands/c350.md";
  fs::permissions(unlisted, fs::perms::none);
  fs::permissions(unreadable, fs::perms::none);
  const auto observe = [&] { return observed_text(target.path(), keys); };
  EXPECT_EQ(where_permissions_hold(observe), "read_dir " + unlisted.string() + ": Permission denied");
  fs::permissions(unlisted, fs::perms::all);
  EXPECT_EQ(where_permissions_hold(observe), "read " + unreadable.string() + ": Permission denied");
  fs::permissions(unreadable, fs::perms::owner_read | fs::perms::others_read);
  // All 301 keys are observed again once both permissions are back.
  EXPECT_EQ(where_permissions_hold(observe), "observed " + std::to_string(keys.size()));
}

}  // namespace
}  // namespace veltrix_lib::sync::scan

// The invalid-import badges scan every context with this walk.
namespace veltrix_lib::commands {
namespace {


// The tag makes this one invalid. The text below is the same but for the tags line and has no name
// either, so the missing name is not what is reported.
const std::string kInvalidImportCommand = "---\ndescription: D\ntags: [\"Bad Tag!\"]\n---\n\nBody\n";
const std::string kValidImportCommand = "---\ndescription: D\n---\n\nBody\n";

// Enough contexts that they are scanned on several threads: the rows still come in the
// order the contexts folder lists them, and one unreadable context fails the whole list.
TEST(InvalidImportScan, ManyContextsAnswerInListingOrder) {
  veltrix::testing::TempDir dir;
  const std::filesystem::path root = dir.path();
  for (int i = 0; i < 100; ++i) {
    const std::filesystem::path context = root / "contexts" / ("c" + std::to_string(i));
    veltrix::testing::write_file(context / "commands" / "bad.md", kInvalidImportCommand);
    veltrix::testing::write_file(context / "commands" / "good.md", kValidImportCommand);
    // Every third context, from c0 to c99, has a second invalid file. That is 34 of them, so 134
    // rows are expected in all, with good.md in none.
    if (i % 3 == 0) veltrix::testing::write_file(context / "commands" / "worse.md", kInvalidImportCommand);
  }
  auto contexts = veltrix::platform::open_folder(root / "contexts");
  ASSERT_TRUE(contexts);
  auto listed = veltrix::platform::list_folder_entries(contexts->get());
  ASSERT_TRUE(listed);
  std::vector<std::string> expected;
  // Contexts are expected in listing order, but inside one context bad.md always precedes
  // worse.md, however its own folder happens to list them.
  for (const auto& entry : *listed) {
    expected.push_back(entry.name + "/commands/bad.md");
    // Drops the leading "c" to get the number back from the folder's name.
    if (std::stoi(entry.name.substr(1)) % 3 == 0) expected.push_back(entry.name + "/commands/worse.md");
  }

  auto rows = scan_invalid_imports(root);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> got;
  for (const auto& row : *rows) got.push_back(row.context + "/" + row.relative_path);
  EXPECT_EQ(got, expected);

  std::filesystem::create_directory_symlink("/nonexistent", root / "contexts" / "c7" / "skills");
  std::filesystem::permissions(root / "contexts" / "c50" / "commands", std::filesystem::perms::none);
  auto failed = scan_invalid_imports(root);
  // Given back before the result is looked at, so that the temporary folder can be removed even if
  // the check fails.
  std::filesystem::permissions(root / "contexts" / "c50" / "commands", std::filesystem::perms::owner_all);
  // Root can list the folder in spite of its permissions, so a failure can be demanded only from
  // other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(failed);
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
