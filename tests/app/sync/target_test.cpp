// Probes of target folders: path comparison, git kinds against real repositories, the
// worktree listing, the stored-kind refresh and the nested-repository skip test.
#include "app/sync/target.hpp"

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/sync/paths.hpp"
#include "app/sync/storage.hpp"
#include "app/target_scan/match_url.hpp"
#include "support/as_nobody.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::target {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using git::GitRunner;
using veltrix::testing::GitRepos;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using namespace std::chrono_literals;

// Paths count as equal when their normalized components match. "/w//Repo/./" loses the doubled
// slash, the "." and the trailing slash and becomes "/w/Repo", so it equals "/w/Repo". Case is
// significant, a relative path never equals its absolute twin, and a backslash is an ordinary
// character rather than a separator.
TEST(PathEq, ComponentWiseAndCaseSensitive) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // "/a/../b" stays different from "/b" because ".." is kept as a component: if "a" were a
  // symbolic link, dropping the pair by text alone could name another folder.
  for (auto [a, b, equal] : {Case{"/w/Repo/", "/w/Repo", true}, Case{"/w//Repo/./", "/w/Repo", true},
                             Case{"/w/Repo", "/w/repo", false}, Case{"/a/../b", "/b", false},
                             Case{"/", "", false}, Case{"w/Repo", "/w/Repo", false},
                             Case{"\\\\?\\/w", "/w", false}, Case{"/w\\x", "/w/x", false}}) {
    SCOPED_TRACE(std::string(a) + " | " + std::string(b));
    EXPECT_EQ(path_eq(a, b), equal);
  }
  EXPECT_EQ(normalize_path("/w//Repo/./"), "/w/Repo");
  EXPECT_EQ(normalize_path("a/../b/"), "a/../b");
  // The byte 0xff can't occur in valid UTF-8, so normalizing replaces it with U+FFFD, whose three
  // UTF-8 bytes are ef bf bd.
  EXPECT_EQ(normalize_path("/x/\xff"), "/x/\xef\xbf\xbd");
}

// The whole name has to match, leading dot included: "claude" and ".claude2" both fail, while
// ".CODEX" passes because only ASCII case is folded.
TEST(AgentToolNames, AsciiCaseIgnored) {
  struct Case {
    std::string_view name;
    bool tool;
  };
  for (auto [name, tool] : {Case{".claude", true}, Case{".CODEX", true}, Case{".Agents", true},
                            Case{".gemini", true}, Case{"claude", false}, Case{".claude2", false},
                            Case{".cursor", false}, Case{"", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_agent_tool_dir_name(name), tool);
  }
}

TEST(NameInList, FirstPlainComponentExactly) {
  struct Case {
    std::string_view relative;
    std::vector<std::string> names;
    bool listed;
  };
  // Leading "." and ".." components are passed over, and so is one that isn't valid UTF-8, so
  // "\xff/wt1/a.md" is judged by "wt1". In "src/wt1/a.md" the first plain component is "src", so
  // the later "wt1" doesn't count. An empty path or an empty list gives no match.
  const Case cases[] = {
      {"wt1/src/a.md", {"wt1"}, true},   {"wt1/src/a.md", {"WT1"}, false}, {"./wt1/a.md", {"wt1"}, true},
      {"../wt1/a.md", {"wt1"}, true},    {"src/wt1/a.md", {"wt1"}, false}, {"wt1/a.md", {}, false},
      {"\xff/wt1/a.md", {"wt1"}, true},  {"", {"wt1"}, false},
  };
  for (const auto& [relative, names, listed] : cases) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(name_in_list(relative, names), listed);
  }
}

TEST(IsSkippedPath, NestedRepositoriesAndWorktreeFolders) {
  TempDir target;
  // The target's own .git must not count as a nested repository, or every file in the target would
  // be skipped; the "CLAUDE.md" case holds this.
  fs::create_directories(target / ".git");
  // An agent tool folder may be a repository of its own and still have its files kept, unlike
  // "sub" below.
  fs::create_directories(target / ".claude/.git");
  fs::create_directories(target / "sub/.git");
  fs::create_directories(target / "deep/a/.git");
  struct Case {
    std::string_view relative;
    bool skipped;
  };
  // Two rules lead to a skip. "wt1/src/a.md" is skipped by the name list alone, since no wt1
  // folder exists here. "deep/a/b/CLAUDE.md" is skipped because its ancestor deep/a holds a .git,
  // though deep/a/b itself doesn't exist. The last component isn't tested as a repository, so
  // "sub" alone is kept while "sub/CLAUDE.md" is skipped.
  for (auto [relative, skipped] : {Case{".claude/skills/x/SKILL.md", false}, Case{"wt1/src/a.md", true},
                                   Case{"WT1/src/a.md", false}, Case{"sub/deep/f.md", true},
                                   Case{"sub/CLAUDE.md", true}, Case{"sub", false}, Case{"CLAUDE.md", false},
                                   Case{"deep/a/b/CLAUDE.md", true}, Case{"deep/CLAUDE.md", false},
                                   Case{"other/x/f.md", false}}) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(is_skipped_path(target.path(), relative, {"wt1"}), skipped);
  }
}

// Builds a registry entry with a fixed added_at, leaving the fields not set here at their
// defaults. Omitting main stands for a target with no recorded main repository.
PersistedTarget entry(std::string id, std::string path, std::optional<GitTargetKind> kind,
                      std::optional<std::string> main = std::nullopt) {
  PersistedTarget t;
  t.id = std::move(id);
  t.path = std::move(path);
  t.added_at = "2026-01-01T00:00:00Z";
  t.git_kind = kind;
  t.git_main_repo = std::move(main);
  return t;
}

// The answer holds at most one path: "/w/d" gives {"/w/main"}. A worktree whose main repository
// was never recorded gives an empty list, as do a clone and a target of unknown kind.
TEST(WorktreeParentCandidates, OnlyAWorktreesRecordedMainRepository) {
  const auto clone = GitTargetKind::clone;
  const auto worktree = GitTargetKind::worktree;
  struct Case {
    PersistedTarget target;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {entry("u", "/w/u", std::nullopt), {}},
      {entry("a", "/w/A", clone), {}},
      {entry("d", "/w/d", worktree, "/w/main"), {"/w/main"}},
      {entry("e", "/w/e", worktree), {}},
  };
  for (const auto& [target, candidates] : cases) {
    SCOPED_TRACE(target.id);
    EXPECT_EQ(worktree_parent_candidates(target), candidates);
  }
}

// A repository with a linked worktree and a submodule, each from real git, made once.
class GitKinds : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the tests share these repositories and one that
  // alters them has to restore them. The commit precedes the worktree so that the new branch has a
  // HEAD to start from. Git names the worktree's administrative folder after its path, here
  // .git/worktrees/wt, and a later test relies on that name.
  static void SetUpTestSuite() {
    repos_ = new GitRepos;
    main_ = repos_->root() / "main";
    fs::create_directories(main_);
    repos_->git(main_, {"init", "-q", "-b", "main"});
    repos_->commit(main_, {{"a.md", "a"}});
    repos_->git(main_, {"remote", "add", "origin", "https://github.com/acme/main.git"});
    worktree_ = repos_->root() / "wt";
    repos_->git(main_, {"worktree", "add", "-q", worktree_.string()});
    const fs::path sub = repos_->root() / "sub";
    fs::create_directories(sub);
    repos_->git(sub, {"init", "-q", "-b", "main"});
    repos_->commit(sub, {{"s.md", "s"}});
    // Git refuses by default to clone a submodule over the file transport; the -c setting lifts
    // that for this one command. The path "mods/sub" also leaves "mods" as a plain folder inside
    // the repository, without a .git of its own.
    repos_->git(main_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.string(), "mods/sub"});
  }
  static void TearDownTestSuite() {
    delete repos_;
    repos_ = nullptr;
  }

  static inline GitRepos* repos_ = nullptr;
  static inline fs::path main_;
  static inline fs::path worktree_;
};

TEST_F(GitKinds, CloneWorktreeAndSubmodule) {
  EXPECT_EQ(probe_git_kind(main_), (GitKindProbe{GitTargetKind::clone, std::nullopt}));
  // The recorded main repository is the working folder, not the .git folder inside it.
  EXPECT_EQ(probe_git_kind(worktree_), (GitKindProbe{GitTargetKind::worktree, main_}));
  // A submodule's .git file names its own git folder below the superproject's.
  const fs::path submodule = main_ / "mods/sub";
  EXPECT_EQ(probe_git_kind(submodule), (GitKindProbe{GitTargetKind::clone, std::nullopt}));
  // Both .git paths read here are files, not folders. The submodule's origin is the path it was
  // cloned from. The linked worktree has no remotes of its own, so its origin has to come from the
  // main repository's shared config.
  EXPECT_EQ(target_scan::match_url::read_origin_url(submodule / ".git"), (repos_->root() / "sub").string());
  EXPECT_EQ(target_scan::match_url::read_origin_url(worktree_ / ".git"), "https://github.com/acme/main.git");
  EXPECT_TRUE(has_git_dir(worktree_));
  // Only the folder itself is examined: "mods" lies inside a repository, but the lookup doesn't
  // climb to it.
  EXPECT_FALSE(has_git_dir(main_ / "mods"));
}

TEST_F(GitKinds, GitFilesWithoutAGitFolderProbeAsNone) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> dot_git;
  };
  // In order: no .git at all, a .git file without a gitdir line, one naming a folder that doesn't
  // exist, and one naming nothing but blanks. None of them may fall back to clone.
  for (const auto& [name, dot_git] : {Case{"none", std::nullopt}, Case{"no-line", "worktree: x\n"},
                                      Case{"missing", "gitdir: x\n"}, Case{"empty", "gitdir:   \n"}}) {
    SCOPED_TRACE(name);
    fs::create_directories(dir / name);
    if (dot_git) write_file(dir / name / ".git", *dot_git);
    EXPECT_EQ(probe_git_kind(dir / name), std::nullopt);
  }
  // Blanks around the key and the value and the CRLF ending are trimmed. The kind follows from the
  // folder the file names, so "spaced" probes as a worktree although git registered that entry for
  // "wt".
  write_file(dir / "spaced/.git", "   gitdir:   " + (main_ / ".git/worktrees/wt").string() + "   \r\n");
  EXPECT_EQ(probe_git_kind(dir / "spaced"), (GitKindProbe{GitTargetKind::worktree, main_}));
}

TEST_F(GitKinds, WorktreeListAnswersYesNoOrUnknown) {
  GitRunner git(repos_->environment());
  // Git lists the main working folder along with the linked ones, so both are yes, and a trailing
  // slash makes no difference. A no requires that git answered and the path wasn't in its list, as
  // with "WT".
  EXPECT_EQ(worktree_list(git, main_, worktree_.string() + "/"), WorktreeListing::yes);
  EXPECT_EQ(worktree_list(git, main_, main_), WorktreeListing::yes);
  EXPECT_EQ(worktree_list(git, main_, repos_->root() / "WT"), WorktreeListing::no);
  // Git started in "mods" would find the enclosing repository by itself, yet the answer has to be
  // unknown because "mods" is no repository root.
  EXPECT_EQ(worktree_list(git, main_ / "mods", worktree_), WorktreeListing::unknown);
  EXPECT_EQ(worktree_list(git, repos_->root() / "missing", worktree_), WorktreeListing::unknown);
}

TEST_F(GitKinds, ARepositoryOfAnotherOwnerIsUnknown) {
  GitRunner git(repos_->environment());
  // Git refuses to work in a repository owned by another user. Changing the owner needs root, so
  // the test has to run as root.
  for (const fs::path& owned : {main_, main_ / ".git"}) {
    ASSERT_EQ(::chown(owned.c_str(), veltrix::testing::kNobody, veltrix::testing::kNobody), 0);
  }
  EXPECT_EQ(worktree_list(git, main_, worktree_), WorktreeListing::unknown);
  // The repositories are shared, so ownership goes back to root before the test ends. The check
  // above is an EXPECT so that a failure there still reaches this line.
  for (const fs::path& owned : {main_, main_ / ".git"}) ASSERT_EQ(::chown(owned.c_str(), 0, 0), 0);
  EXPECT_EQ(worktree_list(git, main_, worktree_), WorktreeListing::yes);
}

TEST(WorktreeList, AFailingOrHangingGitIsUnknown) {
  TempDir dir;
  fs::create_directories(dir / "repo/.git");
  struct Case {
    const char* name;
    std::string body;
  };
  // The "exit" script prints a line that would mean yes and then fails, so the exit status has to
  // outrank the output. In "hang", exec turns the shell into the sleeper, so stopping that one
  // process leaves no child behind. Its absolute path is needed because PATH is replaced below.
  for (const auto& [name, body] : {Case{"exit", "echo 'worktree " + (dir / "repo").string() + "'; exit 128"},
                                   Case{"hang", "exec /bin/sleep 30"}}) {
    SCOPED_TRACE(name);
    veltrix::platform::Environment environment;
    environment.set("PATH", veltrix::testing::write_fake_git(dir / name, body).string());
    GitRunner git(environment);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(worktree_list(git, dir / "repo", dir / "repo", 300ms), WorktreeListing::unknown);
    const auto took = std::chrono::steady_clock::now() - start;
    // Ten seconds is generous for a slow machine but far below the 30 second sleep, so passing
    // shows that the 300ms limit ended the call. The lower bound for "hang" shows that the script
    // really started and was waited for.
    EXPECT_LT(took, 10s);
    if (std::string_view(name) == "hang") {
      EXPECT_GE(took, 300ms);
    }
  }
}

TEST_F(GitKinds, RefreshKeepsAnAddMadeMeanwhile) {
  TempDir profile;
  const fs::path file = profile / "sync-targets.json";
  // The callback edits the blob and returns success so that the change is saved. The profile
  // folder is new, so the first update starts without a stored file.
  ASSERT_TRUE(storage::update_targets(file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context["acme"] = {entry("t-main", main_.string(), std::nullopt),
                               entry("t-wt", worktree_.string(), GitTargetKind::clone),
                               entry("t-gone", (repos_->root() / "gone").string(), GitTargetKind::clone)};
    return {};
  }));
  auto loaded = storage::load_targets(file);
  ASSERT_THAT(loaded, Succeeds());
  // A target added and one paused after the poller loaded the registry.
  ASSERT_TRUE(storage::update_targets(file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context["acme"][1].paused = true;
    blob.by_context["beta"].push_back(entry("t-new", "/nowhere", std::nullopt));
    return {};
  }));
  // The loaded copy is stale by now: it lacks the pause and "beta". The refresh updates this
  // copy's git fields and has to merge just those into the file's current contents; saving the
  // copy whole would undo both changes.
  refresh_target_git_kinds(file, *loaded);
  const auto& probed = loaded->by_context.at("acme");
  EXPECT_EQ(probed[0].git_kind, GitTargetKind::clone);
  EXPECT_EQ(probed[1].git_kind, GitTargetKind::worktree);
  EXPECT_EQ(probed[1].git_main_repo, main_.string());
  EXPECT_EQ(probed[2].git_kind, GitTargetKind::clone);  // its folder is missing: kept
  auto stored = storage::load_targets(file);
  ASSERT_THAT(stored, Succeeds());
  EXPECT_TRUE(stored->by_context.at("acme")[1].paused);
  EXPECT_EQ(stored->by_context.at("acme")[1].git_main_repo, main_.string());
  EXPECT_EQ(stored->by_context.at("acme")[0].git_kind, GitTargetKind::clone);
  EXPECT_EQ(stored->by_context.at("beta").size(), 1u);
}

TEST_F(GitKinds, RefreshSavesNothingWhenEveryProbeMatches) {
  TempDir profile;
  const fs::path file = profile / "sync-targets.json";
  ASSERT_TRUE(storage::update_targets(file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context["acme"] = {entry("t-main", main_.string(), GitTargetKind::clone),
                               entry("t-wt", worktree_.string(), GitTargetKind::worktree, main_.string())};
    return {};
  }));
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  auto loaded = storage::load_targets(file);
  ASSERT_THAT(loaded, Succeeds());
  // The refresh writes through its argument, so a copy is needed to compare against.
  const SyncTargetsBlob unchanged = *loaded;
  refresh_target_git_kinds(file, *loaded);
  EXPECT_EQ(*loaded, unchanged);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A save that renames a new file into place would change the inode, and one that writes in place
  // would change the modification time, so both are compared.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace veltrix_lib::sync::target
