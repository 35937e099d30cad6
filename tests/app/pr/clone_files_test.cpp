// The file work of the reverts on a real clone with a bare file:// origin: the checked
// repository path, single writes and removals with their self-write records, pruning,
// a skill folder's plan, restore and delete, and the keys and memories their rows name.
// A link committed to the clone is never written through, emptied or pruned.
#include "app/pr/clone_files.hpp"

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fs/self_writes.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/support.hpp"
#include "core/json/render.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

namespace fs = std::filesystem;
namespace scope = veltrix::model::context_scope;
using veltrix_lib::fs::self_writes::RecentSelfWrites;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// A skill in the global context, the one under contexts/global/skills.
ArtifactId skill(std::string name) { return ArtifactId{ArtifactId::Skill{scope::Context::global(), std::move(name)}}; }
// An empty subpath names the memory directly in the context's memories folder; "notes" names the
// one in memories/notes.
ArtifactId memory(std::string context, std::string subpath) {
  return ArtifactId{ArtifactId::Memory{scope::Context::named(std::move(context)), std::move(subpath)}};
}

// A register whose clock stands still, so every record stays live.
RecentSelfWrites still_register() {
  return RecentSelfWrites([] { return std::chrono::steady_clock::time_point{}; });
}

TEST(RepoPaths, OnlyPathsEverySystemCanCheckOutJoinTheRoot) {
  // The test creates nothing under this root, as the rule is on the text of the path.
  const fs::path root = "/data";
  // The .git rule is on a whole path part, so .gitignore passes, and so does git~2.
  EXPECT_EQ(git_repo_path(root, "contexts/global/skills/s/SKILL.md"), root / "contexts/global/skills/s/SKILL.md");
  EXPECT_EQ(git_repo_path(root, "a/.gitignore"), root / "a/.gitignore");
  EXPECT_EQ(git_repo_path(root, "a/git~2/b"), root / "a/git~2/b");
  // Refused are empty parts, absolute paths, dot parts, backslashes and the characters Windows
  // bans in names. A .git part is refused in any letter case, also with a trailing dot or space,
  // which Windows drops, and as GIT~1, the short name Windows can give it.
  for (const std::string& path : std::vector<std::string>{"", "a\\b", "a//b", "/a", "a/", "./a", "a/../b", "..", ".git/config", "a/.GIT/b",
                           "a/.git./b", "a/.git /b", "a/GIT~1/b", "a:b", "a*b", "a?b", "a<b", "a>b", "a|b",
                           "a\"b"}) {
    EXPECT_EQ(git_repo_path(root, path), std::unexpected("invalid path: " + path)) << path;
  }
  // A control character or an overlong path is refused quoted and cut short.
  for (const std::string& path : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a\x1b[2Jb", "a\xc2\x9b" "b"}) {
    EXPECT_EQ(git_repo_path(root, path), std::unexpected("invalid path: " + veltrix::json::quote_debug(path))) << path;
  }
  const std::string overlong(5000, 'a');
  // The first 64 characters are cut off before quoting, and the ellipsis stands outside the
  // quotes, so a path of 5000 characters can't flood the message.
  EXPECT_EQ(git_repo_path(root, overlong),
            std::unexpected("invalid path: " + veltrix::json::quote_debug(overlong.substr(0, 64)) + "\u2026"));
}

TEST(RepoFiles, WritesAndRemovalsRecordTheirPaths) {
  veltrix::testing::TempDir root;
  auto self_writes = still_register();
  // The folder contexts/a does not exist yet, so the write has to create it. The line end must
  // reach the disk byte for byte, without conversion.
  auto wrote = write_or_remove_repo_file(root.path(), self_writes, "contexts/a/new.md", std::string("bytes\r\n"));
  EXPECT_EQ(wrote, RevertKind::Wrote);
  EXPECT_EQ(read_file(root / "contexts/a/new.md"), "bytes\r\n");
  EXPECT_TRUE(self_writes.is_recent(root / "contexts/a/new.md"));

  // No content means remove.
  EXPECT_EQ(write_or_remove_repo_file(root.path(), self_writes, "contexts/a/new.md", std::nullopt), RevertKind::Deleted);
  EXPECT_FALSE(fs::exists(root / "contexts/a/new.md"));

  // A fresh register, free of the records made above. Removing an absent file changes nothing on
  // disk, so it must add no record: a later change to that path would be somebody else's.
  auto quiet = still_register();
  EXPECT_EQ(write_or_remove_repo_file(root.path(), quiet, "contexts/a/absent.md", std::nullopt), RevertKind::Noop);
  EXPECT_FALSE(quiet.is_recent(root / "contexts/a/absent.md"));
  EXPECT_EQ(write_or_remove_repo_file(root.path(), quiet, "a/../b", std::nullopt),
            std::unexpected(std::string("invalid path: a/../b")));

  // Even an empty folder is not removed by this call; clearing folders is left to pruning. The
  // failure gives the full path and the system's own reason.
  fs::create_directories(root / "contexts/a/folder");
  EXPECT_EQ(write_or_remove_repo_file(root.path(), quiet, "contexts/a/folder", std::nullopt),
            std::unexpected("remove " + (root / "contexts/a/folder").string() + " failed: Is a directory"));
}

TEST(RepoFiles, PruningRemovesNestedEmptyFoldersOnly) {
  veltrix::testing::TempDir root;
  // Pruning has to work from the bottom up: s/empty becomes empty only once deepest and then
  // deeper are gone. s/kept loses its empty subfolder but stays for its file.
  fs::create_directories(root / "s/empty/deeper/deepest");
  fs::create_directories(root / "s/kept/empty");
  write_file(root / "s/kept/file.md", "x");
  ASSERT_TRUE(prune_empty_dirs(root.path(), "s/"));
  EXPECT_FALSE(fs::exists(root / "s/empty"));
  EXPECT_FALSE(fs::exists(root / "s/kept/empty"));
  EXPECT_TRUE(fs::exists(root / "s/kept/file.md"));

  // The named folder goes too when nothing is left in it, but the root above it stays, even though
  // it may then hold little else. A folder that doesn't exist counts as pruned.
  fs::create_directories(root / "only/a/b");
  ASSERT_TRUE(prune_empty_dirs(root.path(), "only"));
  EXPECT_FALSE(fs::exists(root / "only"));
  EXPECT_TRUE(prune_empty_dirs(root.path(), "missing"));
  EXPECT_TRUE(fs::exists(root.path()));
}

TEST(RepoFiles, ALinkInTheCloneIsNeverFollowed) {
  veltrix::testing::TempDir outside;
  veltrix::testing::TempDir root;
  write_file(outside / "secret.md", "secret");
  fs::create_directories(outside / "empty/inner");
  fs::create_directories(root / "s");
  // Two links to the outside: one to a folder, which a path can pass through, and one to a file,
  // which a path can end on.
  fs::create_directory_symlink(outside.path(), root / "s/out");
  fs::create_symlink(outside / "secret.md", root / "s/secret.md");
  auto self_writes = still_register();

  // Writes through a linked folder or onto a link fail; the outside stays as it was.
  EXPECT_FALSE(write_or_remove_repo_file(root.path(), self_writes, "s/out/secret.md", std::string("x")));
  EXPECT_FALSE(write_or_remove_repo_file(root.path(), self_writes, "s/secret.md", std::string("x")));
  // A removal through the linked folder fails as a write does, because the file it would delete
  // lies outside the clone.
  EXPECT_FALSE(write_or_remove_repo_file(root.path(), self_writes, "s/out/secret.md", std::nullopt));
  EXPECT_EQ(read_file(outside / "secret.md"), "secret");

  // Pruning never enters the linked folder, and a link keeps its own folder.
  ASSERT_TRUE(prune_empty_dirs(root.path(), "s"));
  // This empty folder would be pruned if the walk went through the link, so its survival shows
  // that the walk didn't.
  EXPECT_TRUE(fs::exists(outside / "empty/inner"));
  EXPECT_TRUE(fs::is_symlink(root / "s/out"));
  // Naming the link itself as the folder to prune succeeds and does nothing.
  EXPECT_TRUE(prune_empty_dirs(root.path(), "s/out"));
  EXPECT_TRUE(fs::exists(outside / "empty/inner"));

  // Removing the link removes the link alone.
  EXPECT_EQ(write_or_remove_repo_file(root.path(), self_writes, "s/secret.md", std::nullopt), RevertKind::Deleted);
  // Looks at the entry itself, not at what it points to.
  EXPECT_FALSE(fs::is_symlink(root / "s/secret.md"));
  EXPECT_EQ(read_file(outside / "secret.md"), "secret");
}

TEST(RepoFiles, OwnSkillFilesAndTheirCopyKeys) {
  // Names a skill only for the SKILL.md directly in its folder. Backslashes are taken as
  // separators, but the file name's case must match, and a SKILL.md deeper down, as in docs,
  // belongs to no skill.
  EXPECT_EQ(skill_id_for_own_skill_md("contexts/global/skills/s/SKILL.md"), skill("s"));
  EXPECT_EQ(skill_id_for_own_skill_md("contexts\\global\\skills\\s\\SKILL.md"), skill("s"));
  EXPECT_EQ(skill_id_for_own_skill_md("contexts/global/skills/s/skill.md"), std::nullopt);
  EXPECT_EQ(skill_id_for_own_skill_md("contexts/global/skills/s/docs/SKILL.md"), std::nullopt);
  EXPECT_EQ(skill_id_for_own_skill_md("contexts/global/commands/c.md"), std::nullopt);

  // One row for each way to count or not: a skill's main file, a plain artifact, a file inside a
  // skill, a written row, two paths that name no artifact, and a repeat.
  const std::vector<RevertedPath> rows{
      {"contexts/global/skills/s/SKILL.md", RevertKind::Deleted},
      {"contexts/team/commands/c.md", RevertKind::Deleted},
      {"contexts/team/skills/t/docs/a.md", RevertKind::Deleted},
      {"contexts/team/agents/written.md", RevertKind::Wrote},
      {"contexts/team/values.yaml", RevertKind::Deleted},
      {"notes.md", RevertKind::Deleted},
      {"contexts/team/commands/c.md", RevertKind::Deleted},
  };
  // Only deleted rows give keys. A deleted SKILL.md stands for the whole folder, so its key is
  // skills/s/, while docs/a.md is keyed by itself. The written agent, values.yaml and notes.md
  // give none, and the second c.md falls together with the first.
  EXPECT_EQ(upstream_target_layout(rows), (std::set<CopyKey>{{"global", "skills/s/"},
                                                             {"team", "commands/c.md"},
                                                             {"team", "skills/t/docs/a.md"}}));

  // Either file name counts as a memory, but only below a memories folder, so
  // contexts/team/CLAUDE.md is passed over. The folder between memories and the file becomes the
  // subpath.
  EXPECT_EQ(memory_path_filter({"contexts/team/memories/AGENTS.md", "contexts/team/commands/c.md",
                                "contexts/team/memories/notes/CLAUDE.md", "contexts/team/CLAUDE.md"}),
            (std::vector<ArtifactId>{memory("team", ""), memory("team", "notes")}));
}

TEST(RepoFiles, MemoriesMainCarriesOnlyUnderTheLegacyName) {
  const std::vector<std::string> listed{
      "contexts/team/memories/CLAUDE.md",       "contexts/team/memories/notes/CLAUDE.md",
      "contexts/team/memories/notes/AGENTS.md", "contexts/team/commands/c.md",
      "contexts/other/memories/a/b/CLAUDE.md",
  };
  // Starts with an entry of its own, as the call must add to the set and not replace it.
  std::set<ArtifactId> ids{memory("kept", "")};
  // The same paths go in as a list and as a set. A CLAUDE.md gives its memory only if no AGENTS.md
  // lies beside it: team/notes has both and is left out, while team's root and other/a/b have the
  // old name alone.
  collect_memory_ids(listed, std::set<std::string>(listed.begin(), listed.end()), ids);
  EXPECT_EQ(ids, (std::set<ArtifactId>{memory("kept", ""), memory("team", ""), memory("other", "a/b")}));
}

// A skill whose main holds SKILL.md and a.md, while the clone holds SKILL.md and b.md.
class SkillFolderRevert : public ::testing::Test {
 protected:
  // The members build on each other in this order: the runner takes its environment from the
  // repositories, the clone is published from them, and the commit is looked up with both runner
  // and clone. Moving one up would use a member that isn't built yet.
  veltrix::testing::GitRepos repos;
  GitRunner git{repos.environment()};
  fs::path clone = repos.published_clone({{"contexts/global/skills/s/SKILL.md", "main skill\n"},
                                          {"contexts/global/skills/s/docs/a.md", "main a\n"},
                                          {"contexts/global/commands/c.md", "c\n"}});
  // Plans read main's files at this commit, so the local edits below have no effect on what main
  // holds.
  std::string commit = *origin_main_commit(git, clone).value();
  fs::path folder = clone / "contexts/global/skills/s";

  // The edits stay uncommitted: SKILL.md differs from main, docs/a.md is gone, and b.md and
  // .hidden exist in the clone alone.
  SkillFolderRevert() {
    fs::remove_all(folder / "docs");
    write_file(folder / "SKILL.md", "local skill\n");
    write_file(folder / "extra/deep/b.md", "local b\n");
    write_file(folder / ".hidden", "kept\n");
  }
};

TEST_F(SkillFolderRevert, PlanRestoreAndDelete) {
  auto plan = origin_main_skill_files(git, clone, commit, skill("s"));
  ASSERT_TRUE(plan) << plan.error();
  // The plan covers main's files in the skill's folder, including a.md, which the clone has lost.
  // The command c.md lies outside it and is not listed.
  ASSERT_EQ(plan->files.size(), 2u);
  EXPECT_EQ(plan->files[0].path, "contexts/global/skills/s/SKILL.md");
  EXPECT_EQ(plan->files[0].bytes, "main skill\n");
  EXPECT_EQ(plan->files[1].path, "contexts/global/skills/s/docs/a.md");
  EXPECT_EQ(plan->files[1].clone_path, folder / "docs/a.md");
  // Extras are local files that main lacks. The hidden file is not among them, so the removal
  // below leaves it alone.
  ASSERT_EQ(plan->extras.size(), 1u);
  EXPECT_EQ(plan->extras[0].path, "contexts/global/skills/s/extra/deep/b.md");
  // The trailing slash matters: paths with and without it do not compare equal.
  EXPECT_EQ(plan->folder, clone / "contexts/global/skills/s/");

  auto self_writes = still_register();
  // Both files are reported as written, whether they replace a changed file, as SKILL.md, or bring
  // back a lost one, as a.md.
  auto restored = write_repo_files(self_writes, *plan);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, (std::vector<RevertedPath>{{"contexts/global/skills/s/SKILL.md", RevertKind::Wrote},
                                                  {"contexts/global/skills/s/docs/a.md", RevertKind::Wrote}}));
  EXPECT_EQ(read_file(folder / "SKILL.md"), "main skill\n");
  EXPECT_EQ(read_file(folder / "docs/a.md"), "main a\n");
  EXPECT_TRUE(self_writes.is_recent(folder / "docs/a.md"));

  auto removed = remove_skill_extras(self_writes, *plan);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, (std::vector<RevertedPath>{{"contexts/global/skills/s/extra/deep/b.md", RevertKind::Deleted}}));
  // Deleting b.md empties extra/deep and then extra, and both are pruned. The skill's own folder
  // stays for its other files.
  EXPECT_FALSE(fs::exists(folder / "extra"));
  EXPECT_TRUE(fs::exists(folder / ".hidden"));
}

TEST_F(SkillFolderRevert, ASkillMainLacksLosesItsWholeFolder) {
  write_file(clone / "contexts/global/skills/new/SKILL.md", "new\n");
  write_file(clone / "contexts/global/skills/new/docs/n.md", "n\n");
  // Lists the files as repository paths with forward slashes, nested ones included.
  EXPECT_EQ(pr::support::skill_working_files(clone, "contexts/global/skills/new/").value(),
            (std::set<std::string>{"contexts/global/skills/new/SKILL.md", "contexts/global/skills/new/docs/n.md"}));
  auto plan = origin_main_skill_files(git, clone, commit, skill("new"));
  ASSERT_TRUE(plan) << plan.error();
  // Main holding nothing for a skill is a valid plan and not a failure: there is nothing to
  // restore, and both local files are extras.
  EXPECT_TRUE(plan->files.empty());
  EXPECT_EQ(plan->extras.size(), 2u);
  auto self_writes = still_register();
  ASSERT_TRUE(write_repo_files(self_writes, *plan));
  ASSERT_TRUE(remove_skill_extras(self_writes, *plan));
  // With no file left, not even a hidden one, pruning takes the skill's own folder as well.
  EXPECT_FALSE(fs::exists(clone / "contexts/global/skills/new"));
}

// What a skill's revert wrote or removed, emptied folders included, stays ours however
// late the watcher reads it; a file it left alone does not.
TEST_F(SkillFolderRevert, WhatItWroteAndRemovedStaysOursPastTheWindow) {
  write_file(clone / "contexts/global/skills/new/SKILL.md", "new\n");
  write_file(clone / "contexts/global/skills/new/docs/n.md", "n\n");
  struct Case {
    std::string skill;
    std::vector<fs::path> ours;
    std::vector<fs::path> not_ours;
  };
  // The folders are listed because removing them also raises file events. For "new" that goes up
  // to the skill's own folder; for "s" it ends at extra, as the skill folder itself survives.
  const Case cases[] = {
      {"s",
       {folder / "SKILL.md", folder / "docs/a.md", folder / "extra/deep/b.md", folder / "extra/deep", folder / "extra"},
       {folder / ".hidden"}},
      {"new",
       {clone / "contexts/global/skills/new/SKILL.md", clone / "contexts/global/skills/new/docs/n.md",
        clone / "contexts/global/skills/new/docs", clone / "contexts/global/skills/new"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skill);
    auto now = std::chrono::steady_clock::now();
    // The clock reads the local variable by reference, so moving it on ages the records without
    // any waiting. Each case gets its own register, so records from one can't satisfy the next.
    RecentSelfWrites late([&now] { return now; });
    auto plan = origin_main_skill_files(git, clone, commit, skill(c.skill));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(write_repo_files(late, *plan));
    ASSERT_TRUE(remove_skill_extras(late, *plan));
    // The time moves on only after the last write and removal, so each record is at least three
    // seconds old when it is looked up.
    now += std::chrono::seconds(3);
    for (const fs::path& path : c.ours) EXPECT_TRUE(late.is_recent(path)) << path;
    for (const fs::path& path : c.not_ours) EXPECT_FALSE(late.is_recent(path)) << path;
  }
}

TEST_F(SkillFolderRevert, PlanFailures) {
  // The id's kind is refused with the path it stands for. An empty subpath gives AGENTS.md
  // directly under memories.
  EXPECT_EQ(origin_main_skill_files(git, clone, commit, memory("team", "")),
            std::unexpected(std::string("contexts/team/memories/AGENTS.md is not a skill")));

  // git's own words stay in the log; the failure names the listing and its status.
  auto bin = veltrix::testing::write_fake_git(repos.root() / "bin", "echo 'fatal: secret detail' >&2; exit 128");
  veltrix::platform::Environment environment = repos.environment();
  // The fake comes first on the search path; the system folders stay behind it for the shell that
  // runs the script.
  environment.set("PATH", bin.string() + ":/usr/bin:/bin");
  auto failed = origin_main_skill_files(GitRunner(environment), clone, commit, skill("s"));
  // The exact text has two parts: the listing as the caller knows it, by origin/main, then the
  // command as run, by commit, with its exit code. Full equality also shows that "secret detail"
  // is absent.
  EXPECT_EQ(failed, std::unexpected("git ls-tree origin/main -- contexts/global/skills/s/ failed: git ls-tree " +
                                    commit + " -- contexts/global/skills/s/ exited exit code: 128"));
}

}  // namespace
}  // namespace veltrix_lib::git
