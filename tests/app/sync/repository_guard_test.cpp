// The git view of a target's repository: keys, the view built from real repositories
// and worktrees, its reuse while nothing changed, and its failures.
#include "app/sync/repository_guard.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/git/runner.hpp"
#include "app/sync/exclude_block.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

namespace fs = std::filesystem;
using git::GitRunner;
using veltrix::testing::write_file;

// Null stands for both no repository and a failure. The shared pointer itself is returned, so two
// equal results mean that the very same view was reused, not that two views have the same
// contents.
std::shared_ptr<const RepositoryView> view_of(const RepositoryState& state) {
  const auto* guarded = std::get_if<Guarded>(&state);
  return guarded ? guarded->view : nullptr;
}

// Gives a fixed text when there is no failure, so a test can expect any failure at all by asking
// for a different text.
std::string failure_of(const RepositoryState& state) {
  const auto* failed = std::get_if<Failed>(&state);
  return failed ? failed->error : "(no failure)";
}

TEST(RepositoryKeys, KeysAndSkillFolders) {
  struct Case {
    fs::path relative;
    std::string key;
    std::optional<std::string> skill;
  };
  // A key is lowercased for ASCII letters only and loses its root, empty, dot and dot-dot
  // components. Dot-dot is dropped without stepping back: /./a//../B.md becomes a/b.md, not b.md.
  // A skill folder is named only for a path below it, and only under .claude/skills or
  // .agents/skills, so the .codex path gives none.
  const Case cases[] = {
      {".Claude/Skills/Review/SKILL.md", ".claude/skills/review/skill.md", ".claude/skills/review"},
      {".claude/skills/Review/SKILL.md", ".claude/skills/review/skill.md", ".claude/skills/review"},
      {".agents/skills/x/a/b.md", ".agents/skills/x/a/b.md", ".agents/skills/x"},
      {".claude/skills/x", ".claude/skills/x", std::nullopt},  // the folder itself
      {".codex/skills/x/SKILL.md", ".codex/skills/x/skill.md", std::nullopt},
      {"/./a//../B.md", "a/b.md", std::nullopt},
      {"ÄB/C.md", "Äb/c.md", std::nullopt},  // ASCII only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative.string());
    EXPECT_EQ(path_key(c.relative), c.key);
    // The skill lookup is given the finished key, not the raw path, so it can rely on lowercase
    // letters and plain components.
    EXPECT_EQ(skill_key(path_key(c.relative)), c.skill);
  }
}

TEST(ExcludeBlock, ThePrefixThenThePlainComponentsWithTheirCase) {
  RepositoryView view;
  view.prefix = "tools/agent/";
  EXPECT_EQ(exclude_block::entry_path(view, ".claude/skills/x/SKILL.md"), "tools/agent/.claude/skills/x/SKILL.md");
  // The dot and the doubled slash vanish, while the backslash stays as an ordinary character of
  // the file name. Unlike path_key, this keeps upper and lower case.
  EXPECT_EQ(exclude_block::entry_path(view, "./.claude//a\\b.md"), "tools/agent/.claude/a\\b.md");
  view.prefix = "";
  EXPECT_EQ(exclude_block::entry_path(view, "AGENTS.md"), "AGENTS.md");
}

class TargetRepositories : public ::testing::Test {
 protected:
  TargetRepositories() {
    std::filesystem::create_directories(main);
    repos.git(main, {"init", "--quiet", "--initial-branch=main"});
    // Six files are committed, three of which agent tools would read. The mixed-case skill path
    // tests the keys, and tools/agent gives a target that lies below the top of the repository.
    repos.commit(main, {{".Claude/Skills/Review/SKILL.md", "s\n"},
                        {"docs/CLAUDE.md", "c\n"},
                        {"docs/readme.md", "r\n"},
                        {"tools/agent/AGENTS.md", "a\n"},
                        {"tools/agent/src/x.md", "x\n"},
                        {"src/main.cpp", "int main() {}\n"}});
  }

  // Without a previous view this always asks git; with one, the same pointer may come back.
  RepositoryState view(const fs::path& folder, const std::shared_ptr<const RepositoryView>& previous = nullptr) {
    return repository_view(git, folder, previous);
  }

  // Declared ahead of git and main, which are both initialised from it.
  veltrix::testing::GitRepos repos;
  GitRunner git{repos.environment()};
  fs::path main = repos.root() / "main";
};

TEST_F(TargetRepositories, TheTopOfAWorkingTreeKeepsOnlyAgentToolPaths) {
  const auto built = view_of(view(main));
  ASSERT_TRUE(built) << failure_of(view(main));
  // The .git entry keeps the spelling of the folder asked about, while the paths below are
  // resolved through links. Comparing one kind with the other would fail wherever the temporary
  // folder lies behind a link.
  EXPECT_EQ(built->git_entry, main / ".git");
  EXPECT_EQ(built->prefix, "");
  EXPECT_EQ(built->common_dir, fs::canonical(main / ".git"));
  EXPECT_EQ(built->index_path, fs::canonical(main / ".git" / "index"));
  EXPECT_EQ(built->head_path, fs::canonical(main / ".git" / "HEAD"));
  EXPECT_TRUE(built->index_stamp.present);
  EXPECT_TRUE(built->head_stamp.present);
  // The readme, src/x.md and main.cpp are left out. A path missing here may therefore still be
  // tracked by git; it is just not one an agent tool reads.
  EXPECT_EQ(built->tracked, (std::set<std::string>{".claude/skills/review/skill.md", "docs/claude.md",
                                                   "tools/agent/agents.md"}));
  EXPECT_EQ(built->skill_folders, std::set<std::string>{".claude/skills/review"});
  EXPECT_TRUE(index_unchanged(*built));
}

TEST_F(TargetRepositories, AWorktreeSubfolderHasItsPrefixAndItsOwnPaths) {
  const fs::path worktree = repos.root() / "feature";
  repos.git(main, {"worktree", "add", "--quiet", "-b", "feature", worktree.string()});
  // In a linked worktree .git is a file that points to the main repository, so code that expects a
  // folder would miss it. That is also why the common folder below is the one in main.
  ASSERT_TRUE(fs::is_regular_file(worktree / ".git"));
  write_file(worktree / ".Claude/Skills/Review/notes.md", "untracked\n");

  const auto top = view_of(view(worktree));
  ASSERT_TRUE(top) << failure_of(view(worktree));
  EXPECT_EQ(top->git_entry, worktree / ".git");
  EXPECT_EQ(top->common_dir, fs::canonical(main / ".git"));
  struct Case {
    fs::path relative;
    PathSetAnswer answer;
  };
  // The answer comes from keys, so letter case does not matter. For notes.md the key is not in the
  // tracked set but its skill folder .claude/skills/review is, which gives the middle answer. The
  // committed docs/readme.md counts as not tracked because the view keeps agent files only.
  for (auto [relative, answer] : {Case{".Claude/Skills/Review/SKILL.md", PathSetAnswer::tracked},
                                  Case{".claude/skills/review/notes.md", PathSetAnswer::in_tracked_skill_folder},
                                  Case{".claude/skills/other/SKILL.md", PathSetAnswer::not_tracked},
                                  Case{"docs/claude.md", PathSetAnswer::tracked},
                                  Case{"docs/readme.md", PathSetAnswer::not_tracked}}) {
    SCOPED_TRACE(relative.string());
    EXPECT_EQ(path_set_contains(*top, relative), answer);
  }

  // The .git entry is found two folders further up. The prefix ends in a slash so that paths can
  // be appended to it, and the tracked keys are relative to the target: tools/agent/AGENTS.md
  // becomes agents.md, and docs/CLAUDE.md, outside the target, drops out.
  const auto sub = view_of(view(worktree / "tools" / "agent"));
  ASSERT_TRUE(sub) << failure_of(view(worktree / "tools" / "agent"));
  EXPECT_EQ(sub->git_entry, worktree / ".git");
  EXPECT_EQ(sub->prefix, "tools/agent/");
  EXPECT_EQ(sub->tracked, std::set<std::string>{"agents.md"});
  EXPECT_EQ(exclude_block::entry_path(*sub, ".claude/skills/x/SKILL.md"), "tools/agent/.claude/skills/x/SKILL.md");
}

TEST_F(TargetRepositories, AnIdleRepositoryIsReusedWithoutGit) {
  const auto first = view_of(view(main));
  ASSERT_TRUE(first);
  veltrix::platform::Environment no_git;
  // The search path names a folder that does not exist, so any attempt to run git fails. Getting
  // the first view back then proves that no git was needed.
  no_git.set("PATH", (repos.root() / "no-bin").string());
  const GitRunner missing(no_git);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(view_of(repository_view(missing, main, first)), first);
  }
  // Another repository's view is never reused for this one.
  RepositoryView elsewhere = *first;
  // Everything else still matches, so the .git entry alone decides. The view is refused, git has
  // to be asked, and the missing program turns that into a failure.
  elsewhere.git_entry = repos.root() / "other" / ".git";
  EXPECT_NE(failure_of(repository_view(missing, main, std::make_shared<const RepositoryView>(elsewhere))),
            "(no failure)");
}

TEST_F(TargetRepositories, ChangesToTheIndexOrTheCommonFolderForceARebuild) {
  const auto first = view_of(view(main));
  ASSERT_TRUE(first);
  write_file(main / ".claude/agents/new.md", "n\n");
  repos.git(main, {"add", ".claude/agents/new.md"});
  // The old view notices the change by itself from its stamps, before any rebuild.
  EXPECT_FALSE(index_unchanged(*first));
  const auto added = view_of(view(main, first));
  ASSERT_TRUE(added);
  // Compares pointers: the earlier view was not handed back, although it was offered as the
  // previous one.
  EXPECT_NE(added, first);
  EXPECT_TRUE(added->tracked.contains(".claude/agents/new.md"));

  // The index is left alone here, so this shows that a change in the common folder is enough to
  // end the reuse.
  fs::rename(main / ".git" / "refs", repos.root() / "refs-away");
  const RepositoryState without_refs = view(main, added);
  // Either a failure or a newly built view passes, as long as the old one is not returned.
  EXPECT_NE(view_of(without_refs), added);
  fs::rename(repos.root() / "refs-away", main / ".git" / "refs");
  // The folder holds the same names as before the two renames, yet the old view is still not
  // reused.
  EXPECT_NE(view_of(view(main, added)), added);
}

// A repository nothing was added to has no index: git is asked only where it is, and the
// first `git add` makes the view list what it tracks.
TEST_F(TargetRepositories, ARepositoryWithoutAnIndexIsNamedWithOneGitRun) {
  const fs::path fresh = repos.root() / "fresh";
  fs::create_directories(fresh);
  repos.git(fresh, {"init", "--quiet"});
  ASSERT_FALSE(fs::exists(fresh / ".git" / "index"));
  // The real program is looked up before the search path changes, as the script must call it by
  // its full path and not find itself.
  const fs::path real_git = git.program().value();
  const fs::path calls = repos.root() / "calls";
  // The script appends its arguments to a log and then becomes the real git, so the answers are
  // genuine and each run leaves a trace.
  const fs::path bin = veltrix::testing::write_fake_git(
      repos.root() / "logged-bin", "echo \"$*\" >> '" + calls.string() + "'\nexec '" + real_git.string() + "' \"$@\"");
  veltrix::platform::Environment environment = repos.environment();
  environment.set("PATH", bin.string());
  const GitRunner logged(environment);
  // Tells whether rev-parse and ls-files ran since the last call. Reading the log also deletes it,
  // so each check covers only the steps just before it.
  const auto verbs = [&] {
    const std::string text = fs::exists(calls) ? veltrix::testing::read_file(calls) : "";
    fs::remove(calls);
    return std::pair{text.find(" rev-parse ") != std::string::npos, text.find(" ls-files") != std::string::npos};
  };

  const auto empty = view_of(repository_view(logged, fresh, nullptr));
  // The text after the assertion is evaluated only when it fails, so this second lookup adds no
  // git run to the log otherwise.
  ASSERT_TRUE(empty) << failure_of(repository_view(logged, fresh, nullptr));
  // With no index there is nothing to list, so the repository is located and the second command is
  // skipped.
  EXPECT_EQ(verbs(), std::pair(true, false));
  EXPECT_FALSE(empty->index_stamp.present);
  EXPECT_TRUE(empty->tracked.empty());
  EXPECT_EQ(path_set_contains(*empty, ".claude/agents/a.md"), PathSetAnswer::not_tracked);
  // The absence of an index is remembered like a stamp: as long as it is still absent, the view is
  // reused and git does not run.
  EXPECT_EQ(view_of(repository_view(logged, fresh, empty)), empty);
  EXPECT_EQ(verbs(), std::pair(false, false));

  write_file(fresh / ".claude/agents/a.md", "a\n");
  // This add goes through the helper and not the logging script, so it does not count below. It
  // creates the index, and the view then needs both commands.
  repos.git(fresh, {"add", ".claude/agents/a.md"});
  const auto added = view_of(repository_view(logged, fresh, empty));
  ASSERT_TRUE(added) << failure_of(repository_view(logged, fresh, empty));
  EXPECT_EQ(verbs(), std::pair(true, true));
  EXPECT_EQ(path_set_contains(*added, ".claude/agents/a.md"), PathSetAnswer::tracked);
}

TEST_F(TargetRepositories, AWorkTreeElsewhereIsAnotherRepository) {
  const fs::path elsewhere = repos.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // The setting makes git name another folder as the top of the working tree. Its answer no longer
  // fits the .git entry that was found, and using it would apply one tree's tracked files to
  // another, so the view fails.
  repos.git(main, {"config", "core.worktree", elsewhere.string()});
  const std::string failure = failure_of(view(main));
  EXPECT_TRUE(failure.starts_with((main / ".git").string() + ": git answered for another repository (")) << failure;
  EXPECT_TRUE(failure.ends_with("); this .git cannot be read")) << failure;
}

TEST(RepositoryViewFailures, OutsideARepositoryNoGitRuns) {
  veltrix::testing::TempDir dir;
  // The fake program does nothing but leave a file behind when it runs, so the missing file at the
  // end proves that it never ran.
  const fs::path bin = veltrix::testing::write_fake_git(dir / "bin", "echo called >> \"$VELTRIX_FAKE_LOG\"");
  veltrix::platform::Environment environment;
  environment.set("PATH", bin.string());
  environment.set("VELTRIX_FAKE_LOG", (dir / "calls").string());
  const GitRunner git(environment);
  fs::create_directories(dir / "plain" / "folder");
  // A folder that does not exist yet counts as outside a repository, not as a failure.
  for (const fs::path& folder : {dir / "plain" / "folder", dir / "plain" / "missing", dir / "plain"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(repository_view(git, folder, nullptr), RepositoryState(NoRepository{}));
  }
  EXPECT_FALSE(fs::exists(dir / "calls"));
}

TEST(RepositoryViewFailures, GitsOwnWordsStayOutOfTheReason) {
  veltrix::testing::TempDir dir;
  // An empty .git is enough to make the view ask git, since the answers come from the scripts.
  fs::create_directories(dir / "repo" / ".git");
  struct Case {
    const char* label;
    std::string script;
    std::string reason;
  };
  // The first script prints a secret on its error stream, and only the exit status may reach the
  // reason. The second gives two lines, too few. The third gives four, but the byte written as
  // octal 377 can never occur in UTF-8.
  const Case cases[] = {
      {"an exit status", "echo 'fatal: token ghp_secret' >&2; exit 128", "git rev-parse exited with status 128"},
      {"too few names", "printf '/top\\n/index\\n'", "git did not name the repository"},
      {"names that are not UTF-8", "printf '/top\\377\\n/i\\n/h\\n/c\\n'", "git answered a path that is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path bin = veltrix::testing::write_fake_git(dir / c.label, c.script);
    veltrix::platform::Environment environment;
    environment.set("PATH", bin.string());
    // The whole failure is compared, so any extra output of git in the text would break the test.
    EXPECT_EQ(repository_view(GitRunner(environment), dir / "repo", nullptr),
              RepositoryState(Failed{(dir / "repo" / ".git").string() + ": " + c.reason}));
  }
}

TEST_F(TargetRepositories, ARefreshKeepsOrderAndFlagsAndBuildsOnTheLastViews) {
  veltrix::testing::TempDir plain;
  const auto first = view_of(view(main));
  ASSERT_TRUE(first);
  // The plain folder starts with a flag and a failure that are both out of date, to show that
  // neither carries over.
  RepositoryViews last{{main.string(), {false, Guarded{first}}},
                                         {plain.path().string(), {true, Failed{"old"}}}};
  const auto copy = clone_views(last);
  EXPECT_EQ(view_of(copy.at(main.string()).state), first);  // shared, not copied

  // The folders are passed as a list, and the results must keep its order and its flags, whatever
  // the previous views held. The previous views only supply what can be reused: main gets its old
  // pointer back, and the old failure gives way to a new lookup.
  const auto refreshed = refresh_views(git, {{plain.path(), false}, {main, true}}, last);
  ASSERT_EQ(refreshed.size(), 2u);
  EXPECT_EQ(refreshed[0].folder, plain.path());
  EXPECT_FALSE(refreshed[0].flag);
  EXPECT_EQ(refreshed[0].state, RepositoryState(NoRepository{}));
  EXPECT_EQ(refreshed[1].folder, main);
  EXPECT_TRUE(refreshed[1].flag);
  EXPECT_EQ(view_of(refreshed[1].state), first);
}

}  // namespace
}  // namespace veltrix_lib::sync::repository_guard
