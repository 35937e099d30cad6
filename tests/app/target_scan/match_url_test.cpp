// A folder's origin read from its git configuration files: where a `.git` entry leads
// (a folder, a worktree's or a submodule's `.git` file) and which `url` counts, on
// written fixtures and on real repositories.
#include "app/target_scan/match_url.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::target_scan::match_url {
namespace {

using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TEST(ReadOriginUrl, ConfigurationLines) {
  struct Case {
    std::string name;
    std::string config;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"another remote's url comes first",
       "[remote \"upstream\"]\n\turl = D:/up.git\n[remote \"origin\"]\n\turl = https://h/t/r.git\n",
       "https://h/t/r.git"},
      {"an empty url, then a value", "[remote \"origin\"]\n\turl =\n\turl = D:/remotes/r.git\n", "D:/remotes/r.git"},
      {"a url outside any section", "url = https://h/loose\n[core]\n\tbare = false\n", std::nullopt},
      {"another letter case", "[Remote \"origin\"]\n\turl = https://h/r\n", std::nullopt},
      {"two blanks before the quote", "[remote  \"origin\"]\n\turl = https://h/r\n", std::nullopt},
      {"a comment after the section", "[remote \"origin\"] # c\n\turl = https://h/r\n", std::nullopt},
      {"a comment after the value stays", "[remote \"origin\"]\n\turl = https://h/r # c\n", "https://h/r # c"},
      {"no blanks, CRLF lines", "[remote \"origin\"]\r\nurl=https://h/r\r\n", "https://h/r"},
      {"pushurl is another key", "[remote \"origin\"]\n\tpushurl = https://h/p\n\turl = https://h/r\n",
       "https://h/r"},
      {"the section ends at the next", "[remote \"origin\"]\n\tfetch = x\n[branch \"main\"]\n\turl = https://h/b\n",
       std::nullopt},
      {"credentials are kept as read", "[remote \"origin\"]\n  url = https://u:ghp_x@h/t/r.git  \n",
       "https://u:ghp_x@h/t/r.git"},
      {"bytes that are not UTF-8", "[remote \"origin\"]\n\turl = https://h/\xFF\n", std::nullopt},
  };
  for (const auto& [name, config, url] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir / ".git/config", config);
    EXPECT_EQ(read_origin_url(dir / ".git"), url);
  }
  TempDir none;
  EXPECT_EQ(read_origin_url(none / ".git"), std::nullopt);
  std::filesystem::create_directories(none / ".git");
  EXPECT_EQ(read_origin_url(none / ".git"), std::nullopt);  // no config file
  ASSERT_EQ(::mkfifo((none / ".git/config").c_str(), 0600), 0);
  EXPECT_EQ(read_origin_url(none / ".git"), std::nullopt);  // a FIFO is never opened for reading
}

TEST(GitConfigPath, WhereTheDotGitEntryLeads) {
  TempDir dir;
  std::filesystem::create_directories(dir / "clone/.git");
  EXPECT_EQ(git_config_path(dir / "clone/.git"), dir / "clone/.git/config");
  EXPECT_EQ(git_config_path(dir / "missing/.git"), std::nullopt);

  struct Case {
    std::string name;
    std::string dot_git;  // the `.git` file of dir/wt
    std::optional<std::filesystem::path> config;
  };
  std::filesystem::create_directories(dir / "main/.git/worktrees/wt");
  write_file(dir / "main/.git/worktrees/wt/commondir", "../..\n");
  std::filesystem::create_directories(dir / "super/.git/modules/sub");
  const std::vector<Case> cases = {
      {"an absolute worktree gitdir", "gitdir: " + (dir / "main/.git/worktrees/wt").string() + "\n",
       dir / "main/.git/config"},
      {"blanks around the line", "   gitdir:   " + (dir / "main/.git/worktrees/wt").string() + "   \n",
       dir / "main/.git/config"},
      {"a relative gitdir lies beside the file", "gitdir: ../super/.git/modules/sub\n",
       dir / "super/.git/modules/sub/config"},
      {"a later line", "# note\r\ngitdir: ../super/.git/modules/sub\r\n", dir / "super/.git/modules/sub/config"},
      {"no gitdir line", "worktree: x\n", std::nullopt},
      {"an empty gitdir", "gitdir:   \n", std::nullopt},
      {"a gitdir without a commondir has its own", "gitdir: x\n", dir / "wt/x/config"},
  };
  for (const auto& [name, dot_git, config] : cases) {
    SCOPED_TRACE(name);
    write_file(dir / "wt/.git", dot_git);
    EXPECT_EQ(git_config_path(dir / "wt/.git"), config);
  }
  // A commondir that cannot be read gives none.
  std::filesystem::create_directories(dir / "odd/.git/worktrees/w/commondir");
  write_file(dir / "wt/.git", "gitdir: " + (dir / "odd/.git/worktrees/w").string() + "\n");
  EXPECT_EQ(git_config_path(dir / "wt/.git"), std::nullopt);
}

TEST(ReadOriginUrl, RealWorktreeAndSubmodule) {
  veltrix::testing::GitRepos repos;
  const auto sub_origin = repos.bare("sub-origin.git");
  const auto sub = repos.clone(sub_origin, "sub");
  repos.commit(sub, {{"s.txt", "s\n"}});
  repos.git(sub, {"push", "--quiet", "origin", "main"});
  const auto main = repos.published_clone({{"a.txt", "a\n"}}, "main");

  repos.git(main, {"worktree", "add", "--quiet", "-b", "feature", (repos.root() / "feature").string()});
  EXPECT_EQ(read_origin_url(repos.root() / "feature/.git"), "file://" + (repos.root() / "main-origin.git").string());

  repos.git(main, {"-c", "protocol.file.allow=always", "submodule", "add", "--quiet", "file://" + sub_origin.string(),
                   "deps/sub"});
  EXPECT_EQ(read_origin_url(main / "deps/sub/.git"), "file://" + sub_origin.string());
  EXPECT_EQ(read_origin_url(main / ".git"), "file://" + (repos.root() / "main-origin.git").string());
}

}  // namespace
}  // namespace veltrix_lib::target_scan::match_url
