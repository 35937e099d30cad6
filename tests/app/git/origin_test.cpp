#include "app/git/origin.hpp"

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::Succeeds;

namespace testing = veltrix::testing;
namespace kinds = detect_origin_error;

class OriginRemote : public ::testing::Test {
 protected:
  testing::GitRepos repos;
  GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});

  void set_url(const std::string& url) { repos.git(clone, {"remote", "set-url", "origin", url}); }
};

TEST_F(OriginRemote, GitHubOriginWithoutOriginHeadIsMain) {
  set_url("https://github.com/Acme/Prompts.git \n");
  auto origin = read_origin_remote(git, clone);
  ASSERT_THAT(origin, Succeeds());
  EXPECT_EQ(*origin, (RepoOrigin{"Acme", "Prompts", "main", std::nullopt}));
  repos.git(clone, {"remote", "set-head", "origin", "main"});
  EXPECT_EQ(read_origin_remote(git, clone), origin);
}

TEST_F(OriginRemote, AzureDevOpsServerOrigin) {
  set_url("https://ado.example:8443/tfs/coll/My%20Project/_git/prompts");
  auto origin = read_origin_remote(git, clone);
  ASSERT_THAT(origin, Succeeds());
  EXPECT_EQ(*origin, (RepoOrigin{"My Project", "prompts", "main",
                                 "https://ado.example:8443/tfs/coll/My%20Project/_git/prompts"}));
}

TEST_F(OriginRemote, OtherHostsAreNamed) {
  struct Case {
    std::string url;
    std::string host;
  };
  for (const auto& [url, host] : {Case{"https://gitlab.example/acme/prompts.git", "gitlab.example"},
                                  Case{"https://dev.azure.com/org/proj/_git/repo", "dev.azure.com"},
                                  Case{"https://ado.example:8443/proj/_git/repo", "ado.example"},
                                  Case{"git@gitlab.example:acme/prompts.git", "gitlab.example"},
                                  Case{"ssh://git@github.com:22/acme/prompts", "git@github.com:22"},
                                  Case{"file:///srv/prompts.git", ""}}) {
    SCOPED_TRACE(url);
    set_url(url);
    auto origin = read_origin_remote(git, clone);
    ASSERT_FALSE(origin);
    ASSERT_TRUE(std::holds_alternative<kinds::NotGitHub>(origin.error()));
    EXPECT_EQ(std::get<kinds::NotGitHub>(origin.error()).host, host);
  }
}

TEST_F(OriginRemote, DefaultBranchOtherThanMain) {
  set_url("git@github.com:acme/prompts.git");
  repos.git(clone, {"update-ref", "refs/remotes/origin/master", "HEAD"});
  repos.git(clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/master"});
  auto origin = read_origin_remote(git, clone);
  ASSERT_FALSE(origin);
  ASSERT_TRUE(std::holds_alternative<kinds::DefaultBranchNotMain>(origin.error()));
  EXPECT_EQ(std::get<kinds::DefaultBranchNotMain>(origin.error()).branch, "master");
}

TEST_F(OriginRemote, NoOriginRemote) {
  repos.git(clone, {"remote", "remove", "origin"});
  auto origin = read_origin_remote(git, clone);
  ASSERT_FALSE(origin);
  EXPECT_TRUE(std::holds_alternative<kinds::NoOrigin>(origin.error()));
}

TEST(OriginRemoteFolders, NotAGitRepository) {
  testing::TempDir dir;
  testing::GitRepos repos;
  GitRunner git(repos.environment());
  std::filesystem::create_directories(dir / "plain");
  testing::write_file(dir / "worktree/.git", "gitdir: /elsewhere\n");
  for (auto folder : {dir / "plain", dir / "worktree", dir / "missing"}) {
    SCOPED_TRACE(folder);
    auto origin = read_origin_remote(git, folder);
    ASSERT_FALSE(origin);
    EXPECT_TRUE(std::holds_alternative<kinds::NotGitRepo>(origin.error()));
  }
  auto clone = repos.published_clone({{"a.md", "a"}});
  veltrix::platform::Environment no_path;
  // A git that cannot start says nothing about the folder.
  auto without_git = read_origin_remote(GitRunner(no_path), clone);
  ASSERT_FALSE(without_git);
  EXPECT_TRUE(std::holds_alternative<kinds::GitFailed>(without_git.error()));
}

// A hanging git must not hold the read for ever, and its time-out is git's failure, on
// the address and on origin/HEAD alike: never "no repository" or "main".
TEST_F(OriginRemote, HangingGitStopsAtTheLimit) {
  set_url("https://github.com/Acme/Prompts.git");
  for (const std::string hangs_on : {"remote", "symbolic-ref"}) {
    SCOPED_TRACE(hangs_on);
    auto bin = testing::write_fake_git(repos.root() / ("bin-" + hangs_on),
                                       "if [ \"$3\" = " + hangs_on + " ]; then exec sleep 30; fi; exec /usr/bin/git \"$@\"");
    veltrix::platform::Environment environment = repos.environment();
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    GitRunner hanging(environment, GitLimits{.common = 300ms, .kill_grace = 100ms});
    const auto started = std::chrono::steady_clock::now();
    auto origin = read_origin_remote(hanging, clone);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(origin);
    EXPECT_EQ(origin.error(), DetectOriginError(kinds::GitFailed{std::string(git_timeout_text)}));
  }
}

TEST(OriginHost, ReadsTheHostOfEachForm) {
  EXPECT_EQ(origin_host("https://host.example:8443/x"), "host.example");
  EXPECT_EQ(origin_host("https://host.example"), "host.example");
  EXPECT_EQ(origin_host("ssh://user@host:2222/x"), "user@host:2222");
  EXPECT_EQ(origin_host("git@host.example:x/y"), "host.example");
  EXPECT_EQ(origin_host("http://host.example/x"), "");
}

TEST(OriginHost, NeverShowsCredentials) {
  EXPECT_EQ(origin_host("https://ghp_secret@gitlab.example/acme/prompts"), "gitlab.example");
  EXPECT_EQ(origin_host("https://user:secret@gitlab.example/acme/prompts"), "gitlab.example");
  EXPECT_EQ(origin_host("ssh://git:secret@host:2222/x"), "git@host:2222");
}

TEST(RecogniseOrigin, GitHubThenAzureDevOpsServerWithoutUserInformation) {
  struct Case {
    std::string_view address;
    std::optional<RepoOrigin> origin;
  };
  const RepoOrigin acme{"Acme", "Prompts", "main", std::nullopt};
  const RepoOrigin ado{"p", "r", "main", "https://ado.test/tfs/c/p/_git/r"};
  for (const auto& [address, origin] : {
           Case{"https://github.com/Acme/Prompts.git", acme},
           Case{"git@github.com:Acme/Prompts", acme},
           Case{"https://ado.test/tfs/c/p/_git/r", ado},
           Case{"https://tok@github.com/Acme/Prompts.git", std::nullopt},
           Case{"https://user:tok@ado.test/tfs/c/p/_git/r", std::nullopt},
           Case{"https://gitlab.example/acme/prompts.git", std::nullopt},
       }) {
    SCOPED_TRACE(address);
    EXPECT_EQ(recognise_origin(address), origin);
  }
}

}  // namespace
}  // namespace veltrix_lib::git
