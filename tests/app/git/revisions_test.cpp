#include "app/git/revisions.hpp"

#include "app/git/cat_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::Succeeds;
using ::testing::Field;

namespace testing = veltrix::testing;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class RevisionQueries : public ::testing::Test {
 protected:
  testing::GitRepos repos;
  GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({{"contexts/a/one.md", "one\n"},
                                                       {"contexts/a/sub/two.md", "two\n"},
                                                       {"notes.txt", "line 1\nline 2\n"}});

  // Another clone pushes `count` commits to origin, and ours fetches them.
  void advance_origin(int count) {
    auto other = repos.clone(repos.root() / "clone-origin.git", "other");
    for (int i = 0; i < count; ++i) {
      repos.commit(other, {{"contexts/b/new" + std::to_string(i) + ".md", "new\n"}}, "upstream " + std::to_string(i));
    }
    repos.git(other, {"push", "--quiet", "origin", "main"});
    repos.git(clone, {"fetch", "--quiet", "origin"});
  }
};

TEST(RevisionQueriesFresh, NothingResolvesWithoutOriginMain) {
  testing::GitRepos repos;
  GitRunner git(repos.environment());
  repos.git(repos.root(), {"init", "--quiet", "--initial-branch=main", "fresh"});
  auto folder = repos.root() / "fresh";
  repos.commit(folder, {{"a.md", "a"}});
  EXPECT_THAT(origin_main_commit(git, folder), testing::SucceedsWith(std::nullopt));
  // Without main nothing changed there: an answer, not a failure.
  EXPECT_THAT(diff_names_against_origin(git, folder, "HEAD"), testing::SucceedsWith(std::vector<std::string>{}));
  EXPECT_THAT(count_commits_ahead(git, folder), testing::SucceedsWith(0u));
  EXPECT_THAT(count_commits_behind(git, folder, "HEAD"), testing::SucceedsWith(0u));
  EXPECT_TRUE(head_commit(git, folder));
}

TEST_F(RevisionQueries, ResolveOriginMainAndHead) {
  std::string head = trimmed(repos.git(clone, {"rev-parse", "HEAD"}));
  EXPECT_THAT(origin_main_commit(git, clone), testing::SucceedsWith(std::optional<std::string>(head)));
  EXPECT_EQ(head_commit(git, clone), head);
}

TEST_F(RevisionQueries, CountAheadAndBehind) {
  repos.commit(clone, {{"notes.txt", "local\n"}}, "local 1");
  repos.commit(clone, {{"notes.txt", "local 2\n"}}, "local 2");
  EXPECT_THAT(count_commits_ahead(git, clone), testing::SucceedsWith(2u));
  advance_origin(3);
  EXPECT_THAT(count_commits_behind(git, clone, "HEAD"), testing::SucceedsWith(3u));
  std::string head = trimmed(repos.git(clone, {"rev-parse", "HEAD"}));
  EXPECT_THAT(count_commits_behind(git, clone, head), testing::SucceedsWith(3u));
  // A revision git does not know is no count of 0.
  EXPECT_THAT(count_commits_behind(git, clone, "no-such-branch"),
              testing::FailsWith(Field(&GitError::message, "git rev-list --count no-such-branch..origin/main exited exit code: 128")));
}

TEST_F(RevisionQueries, IncomingChangesAndLog) {
  advance_origin(2);
  auto names = diff_names_against_origin(git, clone, "HEAD");
  ASSERT_THAT(names, Succeeds());
  EXPECT_EQ(*names, (std::vector<std::string>{"contexts/b/new0.md", "contexts/b/new1.md"}));
  auto log = log_incoming(git, clone, "HEAD");
  ASSERT_THAT(log, Succeeds());
  ASSERT_TRUE(log->status.success());
  std::string records = log->stdout_bytes;
  EXPECT_EQ(std::count(records.begin(), records.end(), '\x1e'), 2);
  std::string first = records.substr(0, records.find('\x1e'));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\x1f'), 3);
  EXPECT_NE(first.find("\x1fTest Author\x1f"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\x1fupstream 1"));
}

TEST_F(RevisionQueries, ShowHeadIndexAndBlobs) {
  auto at_head = git_cat_file_batch(git, clone, "HEAD", {"contexts\\a\\one.md"});
  ASSERT_THAT(at_head, Succeeds());
  EXPECT_EQ(at_head->at("contexts\\a\\one.md"), "one\n");
  testing::write_file(clone / "contexts/a/one.md", "staged\n");
  repos.git(clone, {"add", "contexts/a/one.md"});
  EXPECT_EQ(show_index(git, clone, "contexts/a/one.md")->stdout_bytes, "staged\n");
  // A path HEAD lacks is none, not a failure.
  EXPECT_EQ(git_cat_file_batch(git, clone, "HEAD", {"missing.md"}).value().at("missing.md"), std::nullopt);
}

TEST_F(RevisionQueries, DiskComparisonsUseTheContentHash) {
  testing::write_file(clone / "notes.txt", "line 1\r\nline 2\r\n\r\n");
  EXPECT_THAT(disk_matches_origin_main(git, clone, "notes.txt"), testing::SucceedsWith(true));
  EXPECT_THAT(disk_matches_head(git, clone, "notes.txt"), testing::SucceedsWith(true));
  testing::write_file(clone / "notes.txt", "line 1\nchanged\n");
  EXPECT_THAT(disk_matches_origin_main(git, clone, "notes.txt"), testing::SucceedsWith(false));
  EXPECT_THAT(disk_matches_head(git, clone, "notes.txt"), testing::SucceedsWith(false));
  std::filesystem::remove(clone / "notes.txt");
  EXPECT_THAT(disk_matches_head(git, clone, "notes.txt"), testing::SucceedsWith(false));
  testing::write_file(clone / "untracked.md", "x");
  EXPECT_THAT(disk_matches_origin_main(git, clone, "untracked.md"), testing::SucceedsWith(false));
}

TEST_F(RevisionQueries, CountsAndComparisonsFailWhenGitDoesNot) {
  veltrix::platform::Environment environment;
  environment.set("PATH", "/nonexistent");
  GitRunner no_git(environment);
  const auto spawn = testing::FailsWith(Field(&GitError::kind, GitErrorKind::spawn));
  EXPECT_THAT(count_commits_ahead(no_git, clone), spawn);
  EXPECT_THAT(count_commits_behind(no_git, clone, "HEAD"), spawn);
  EXPECT_THAT(disk_matches_origin_main(no_git, clone, "notes.txt"), spawn);
  EXPECT_THAT(disk_matches_head(no_git, clone, "notes.txt"), spawn);
}

// A pull's revert removes a file only when the index lacks it, so the answer must tell
// "not there" from "git did not say".
TEST_F(RevisionQueries, IndexHoldsTellsAnAbsentPathFromAGitThatFails) {
  EXPECT_THAT(index_holds(git, clone, "contexts/a/one.md"), testing::SucceedsWith(true));
  testing::write_file(clone / "untracked.md", "new\n");
  EXPECT_THAT(index_holds(git, clone, "untracked.md"), testing::SucceedsWith(false));
  // The path is literal: a pattern matches no tracked file.
  EXPECT_THAT(index_holds(git, clone, "contexts/*"), testing::SucceedsWith(false));
  veltrix::platform::Environment environment;
  environment.set("PATH", "/nonexistent");
  GitRunner no_git(environment);
  EXPECT_THAT(index_holds(no_git, clone, "contexts/a/one.md"),
              testing::FailsWith(Field(&GitError::kind, GitErrorKind::spawn)));
}

TEST_F(RevisionQueries, ListTreeNames) {
  std::string commit = *origin_main_commit(git, clone).value();
  auto names = ls_tree_names(git, clone, commit, "contexts\\a");
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{"contexts/a/one.md", "contexts/a/sub/two.md"}));
  auto absent = ls_tree_names(git, clone, "origin/main", "contexts/none");
  ASSERT_THAT(absent, Succeeds());
  EXPECT_TRUE(absent->empty());
  auto unknown = ls_tree_names(git, clone, "no-such-branch", "contexts");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, GitErrorKind::other);
  // git's own text goes to the log only.
  EXPECT_EQ(unknown.error().message, "git ls-tree no-such-branch -- contexts exited exit code: 128");
}

TEST_F(RevisionQueries, InheritedRepositoryVariablesDoNotRedirectGit) {
  auto environment = repos.environment();
  environment.set("GIT_DIR", (repos.root() / "clone-origin.git").string());
  environment.set("GIT_INDEX_FILE", (repos.root() / "elsewhere-index").string());
  GitRunner redirected(environment);
  testing::write_file(clone / "contexts/a/one.md", "staged\n");
  repos.git(clone, {"add", "contexts/a/one.md"});
  EXPECT_EQ(show_index(redirected, clone, "contexts/a/one.md")->stdout_bytes, "staged\n");
  EXPECT_EQ(head_commit(redirected, clone).value(), head_commit(git, clone).value());
}

TEST(RevisionQueriesRefused, AnUnsafeRevisionNeverReachesGit) {
  testing::TempDir dir;
  auto bin = testing::write_fake_git(dir / "bin", "echo called >> \"$VELTRIX_FAKE_LOG\"; echo 7");
  veltrix::platform::Environment environment;
  environment.set("PATH", bin.string());
  environment.set("VELTRIX_FAKE_LOG", (dir / "calls").string());
  GitRunner git(environment);
  for (std::string_view revision : {"--output=/tmp/x", "-n1", "HEAD~1", "HEAD^", "a b", "main@{1}",
                                    "a..b", "refs/heads/x.lock", "", "origin/main:", "x/", "/x",
                                    "a\nb", ".hidden"}) {
    SCOPED_TRACE(revision);
    EXPECT_FALSE(is_safe_revision(revision));
    EXPECT_FALSE(count_commits_behind(git, dir.path(), revision));
    EXPECT_FALSE(diff_names_against_origin(git, dir.path(), revision));
    EXPECT_FALSE(log_incoming(git, dir.path(), revision));
    EXPECT_FALSE(ls_tree_names(git, dir.path(), revision, "contexts"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "calls"));
  for (std::string_view revision : {"HEAD", "origin/main", "refs/remotes/origin/main", "v1.2",
                                    "0123456789abcdef0123456789ABCDEF01234567"}) {
    SCOPED_TRACE(revision);
    EXPECT_TRUE(is_safe_revision(revision));
  }
  EXPECT_THAT(count_commits_behind(git, dir.path(), "HEAD"), testing::SucceedsWith(7u));
}

TEST(GitParsers, Counts) {
  struct Case {
    std::string_view bytes;
    std::uint32_t count;
  };
  for (auto [bytes, count] : {Case{"12\n", 12}, Case{"+5", 5}, Case{" 0 ", 0}, Case{"-3", 0},
                              Case{"4294967295", 4294967295u}, Case{"4294967296", 0}, Case{"", 0},
                              Case{"+", 0}, Case{"1 2", 0}, Case{"12abc", 0}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(parse_count(bytes), count);
  }
}

TEST(GitParsers, ObjectIds) {
  std::string a(40, 'a'), b = "0123456789ABCDEF0123456789abcdef01234567";
  EXPECT_EQ(parse_object_ids(a + "\r\n\n  " + b + "  \n"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(parse_object_ids(a + "\n" + b + "\nmain\n"), std::nullopt);
  EXPECT_EQ(parse_object_ids(std::string(39, 'a')), std::nullopt);
  EXPECT_EQ(parse_object_ids(""), std::vector<std::string>{});
}

TEST(GitParsers, CommitTreePairs) {
  std::string c(40, 'c'), t(40, 'e');
  auto pairs = parse_commit_tree_pairs(c + "\x1f" + t + "\n" + c.substr(1) + "\x1f" + t + "\n" + c +
                                       "\x1f" + t + "\x1f" + t + "\n \t" + t + "\x1f" + c + "\r\n");
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{c, t}, {t, c}}));
}

TEST(GitParsers, NulLists) {
  EXPECT_EQ(parse_nul_list(std::string_view("a\0b c\0", 6)), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(parse_nul_list(std::string_view("\0\0x\xff\0y", 6)), (std::vector<std::string>{"y"}));
  EXPECT_TRUE(parse_nul_list("").empty());
}

}  // namespace
}  // namespace veltrix_lib::git
