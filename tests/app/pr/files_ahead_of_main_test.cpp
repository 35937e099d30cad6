// The paths ahead of main: tracked changes against the fetched `origin/main` and
// untracked files, minus those equal to main under the content hash, in real clones.
#include "app/pr/publishable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::publishable {
namespace {

using veltrix::testing::write_file;
using Paths = std::vector<std::string>;
using Ahead = std::expected<Paths, std::string>;

class FilesAheadOfMain : public ::testing::Test {
 protected:
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
};

TEST_F(FilesAheadOfMain, ContentChangesDeletionsAndUntrackedFiles) {
  auto clone = repos.published_clone({{"a.md", "one\ntwo\n"},
                                      {"b.md", "bee\n"},
                                      {"c.md", "sea\n"},
                                      {"d.md", "dee\n"},
                                      {".gitignore", "*.tmp\n"}});
  write_file(clone / "a.md", "one\r\ntwo");  // line endings and the last newline only
  write_file(clone / "b.md", "bee, changed\n");
  std::filesystem::remove(clone / "c.md");
  write_file(clone / "new file ñ.md", "new\n");
  write_file(clone / "scratch.tmp", "ignored\n");
  repos.git(clone, {"add", "d.md"});  // staged without change
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead((Paths{"b.md", "c.md", "new file ñ.md"})));

  // A local commit of an equal file is not ahead; a committed change is.
  repos.commit(clone, {{"d.md", "dee\r\n"}, {"e.md", "e\n"}});
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead((Paths{"b.md", "c.md", "e.md", "new file ñ.md"})));
}

TEST_F(FilesAheadOfMain, WithoutAFetchedMainOnlyUntrackedFilesCount) {
  auto origin = repos.bare("lonely.git");
  auto clone = repos.clone(origin, "lonely");
  repos.commit(clone, {{"tracked.md", "t\n"}});
  write_file(clone / "tracked.md", "changed\n");
  write_file(clone / "loose.md", "l\n");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead((Paths{"loose.md"})));
}

TEST_F(FilesAheadOfMain, NoRepositoryNoPaths) {
  auto clone = repos.published_clone({{"a.md", "a\n"}});
  write_file(clone / "loose.md", "l\n");
  EXPECT_EQ(files_ahead_of_main_impl(git, ""), Ahead(Paths{}));
  std::filesystem::rename(clone / ".git", repos.root() / "moved.git");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{}));
  write_file(clone / ".git", "gitdir: " + (repos.root() / "moved.git").string() + "\n");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{}));
}

TEST_F(FilesAheadOfMain, LinksAreNeverChangesAndFifosAreAheadWithoutBeingRead) {
  auto clone = repos.published_clone({{"a.md", "a\n"}, {"piped.md", "p\n"}, {"dir/x.md", "x\n"}, {"l.md", "a.md"}});
  // Main keeps the link's text as a plain blob (as a hosting service's upload writes it).
  std::filesystem::remove(clone / "l.md");
  std::filesystem::create_symlink("a.md", clone / "l.md");
  repos.git(clone, {"commit", "-q", "-am", "a link"});
  std::filesystem::remove(clone / "l.md");
  std::filesystem::create_symlink("b.md", clone / "l.md");
  // A link in a tracked file's place, a folder replaced by one and a new link are no
  // files of the data folder, whatever they point to.
  std::filesystem::create_symlink("/dev/zero", clone / "zero.md");
  std::filesystem::remove(clone / "a.md");
  write_file(repos.root() / "outside.md", "a\n");
  std::filesystem::create_symlink(repos.root() / "outside.md", clone / "a.md");
  std::filesystem::remove_all(clone / "dir");
  write_file(repos.root() / "elsewhere/x.md", "changed\n");
  std::filesystem::create_symlink(repos.root() / "elsewhere", clone / "dir");
  std::filesystem::remove(clone / "piped.md");
  ASSERT_EQ(::mkfifo((clone / "piped.md").c_str(), 0644), 0);
  write_file(clone / "b.md", "b\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead((Paths{"b.md", "piped.md"})));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A deleted link is a change like any deletion.
  std::filesystem::remove(clone / "l.md");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead((Paths{"b.md", "l.md", "piped.md"})));
}

TEST_F(FilesAheadOfMain, TemporariesOfACrashedWriteAreNobodysChange) {
  auto clone = repos.published_clone({{"prompts/a.md", "a\n"}});
  write_file(clone / "prompts/a.md.vx-tmp-4242-3", "torn");
  write_file(clone / "contexts/x/skills/s/SKILL.md.vx-tmp-17-0", "");
  write_file(clone / "prompts/b.md", "b\n");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{"prompts/b.md"}));
}

TEST_F(FilesAheadOfMain, AGitPastItsLimitIsAFailureNotAnEmptyAnswer) {
  auto clone = repos.published_clone({{"a.md", "a\n"}});
  write_file(clone / "b.md", "b\n");
  veltrix::testing::TempDir bin;
  const std::string real = std::string(*repos.environment().find("PATH"));
  veltrix::platform::Environment environment = repos.environment();
  environment.set("PATH", veltrix::testing::write_fake_git(bin.path(), "case \" $* \" in *\" diff \"*) sleep 5;; esac\n"
                                                                        "PATH=" + real + " exec git \"$@\"")
                              .string() +
                              ":" + real);
  git::GitLimits limits;
  limits.common = std::chrono::milliseconds(300);
  limits.kill_grace = std::chrono::milliseconds(100);
  const git::GitRunner slow(environment, limits);
  EXPECT_EQ(files_ahead_of_main_impl(slow, clone), Ahead(std::unexpected(std::string(git::git_timeout_text))));
  const auto ids = list_publishable_ids_impl(slow, clone);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(), git::git_timeout_text);
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{"b.md"}));
}

TEST_F(FilesAheadOfMain, MainsContentsGitDidNotGiveAreAFailureNotAChange) {
  // Main's blob must be one this process never read: blobs of a commit are kept.
  const std::string a = "a of " + repos.root().string() + "\n";
  auto clone = repos.published_clone({{"a.md", a}, {"b.md", "b\n"}});
  write_file(clone / "a.md", a.substr(0, a.size() - 1) + "\r\n");  // equal to main under the content hash
  write_file(clone / "b.md", "changed\n");
  veltrix::testing::TempDir bin;
  const std::string real = std::string(*repos.environment().find("PATH"));
  veltrix::platform::Environment environment = repos.environment();
  environment.set("PATH", veltrix::testing::write_fake_git(bin.path(), "case \" $* \" in *\" cat-file \"*) exit 128;; esac\n"
                                                                        "PATH=" + real + " exec git \"$@\"")
                              .string() +
                              ":" + real);
  const git::GitRunner broken(environment);
  EXPECT_EQ(files_ahead_of_main_impl(broken, clone),
            Ahead(std::unexpected(std::string("cat-file batch ended before answering every request"))));
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{"b.md"}));
}

// Between a fetch and a pull: what only main changed is not the user's, and an edit main
// already holds as the user has it (their merged pull request) has nothing to publish.
TEST_F(FilesAheadOfMain, MainsChangesSinceTheMergeBaseAreNotTheUsers) {
  auto clone = repos.published_clone({{"a.md", "a\n"}, {"b.md", "b\n"}, {"c.md", "c\n"}});
  const auto colleague = repos.clone(repos.root() / "clone-origin.git", "colleague");
  repos.commit(colleague, {{"a.md", "main's a\n"}, {"c.md", "merged c\n"}}, "main moves on");
  repos.git(colleague, {"push", "--quiet", "origin", "HEAD:main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  write_file(clone / "b.md", "my b\n");
  write_file(clone / "c.md", "merged c\n");
  EXPECT_EQ(files_ahead_of_main_impl(git, clone), Ahead(Paths{"b.md"}));
}

}  // namespace
}  // namespace veltrix_lib::commands::publishable
