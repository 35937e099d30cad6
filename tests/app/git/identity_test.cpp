/*
 * Exercises the reading, requiring and saving of a Git identity, partly with the installed git on
 * a clone and partly with scripts standing in for it. The fixture supplies an environment in which
 * git finds no identity, so a test sees only what it puts into the clone's configuration or into
 * the variables of a runner it builds. Results have three outcomes that the tests keep apart: an
 * error, a success holding nothing, and a success holding an identity. Save tests look at the
 * returned pair and at the configuration left behind. Ident-line tests feed chosen bytes through a
 * script, so the parsing is checked apart from any configuration.
 */
#include "app/git/identity.hpp"

#include <gtest/gtest.h>

#include "support/fake_git.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

namespace testing = veltrix::testing;
using veltrix::platform::Environment;

// A clone whose git knows no identity: a private home, no system configuration and no
// identity variables in the runner's environment.
class CloneIdentity : public ::testing::Test {
 protected:
  // Members initialise in this order, and the order matters: the clone and the environment come
  // from repos, and the runner is built from the environment.
  testing::GitRepos repos;
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});
  Environment environment = testing::without_identity(repos.environment());
  GitRunner git{environment};

  // Returns git's output unchanged, so expected values end in a newline. --local limits the lookup
  // to the clone's own configuration file.
  std::string local(const std::string& key) const {
    return repos.git(clone, {"config", "--local", "--get", key});
  }
};

TEST_F(CloneIdentity, WithoutAUserNameThereIsNone) {
  repos.git(clone, {"config", "user.email", "ann@example.com"});
  auto author = read_git_identity(git, clone, "GIT_AUTHOR_IDENT");
  // A missing identity is a successful read of nothing: the outer result must hold while the inner
  // optional is empty. The address alone, set above, is not enough.
  ASSERT_TRUE(author) << author.error();
  EXPECT_EQ(*author, std::nullopt);
  auto identity = require_git_identity(git, clone);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(*identity, std::nullopt);
}

TEST_F(CloneIdentity, AnAuthorWithoutACommitterIsNoIdentity) {
  environment.set("GIT_AUTHOR_NAME", "Ann");
  environment.set("GIT_AUTHOR_EMAIL", "ann@example.com");
  // The fixture's runner was built before these variables were set, so another is built from the
  // changed environment.
  GitRunner with_author(environment);
  auto author = read_git_identity(with_author, clone, "GIT_AUTHOR_IDENT");
  ASSERT_TRUE(author && *author);
  EXPECT_EQ(**author, (GitIdent{"Ann", "ann@example.com"}));
  // The author is complete here but the committer is not, and the answer is then empty rather than
  // half filled.
  auto identity = require_git_identity(with_author, clone);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(*identity, std::nullopt);
}

TEST_F(CloneIdentity, SavedTrimmedAndReadBackForBoth) {
  auto saved = save_git_identity(git, clone, " Ann ", " a@b ");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(displayed(saved->author), "Ann <a@b>");
  EXPECT_EQ(displayed(saved->committer), "Ann <a@b>");
  EXPECT_EQ(local("user.name"), "Ann\n");
  EXPECT_EQ(local("user.email"), "a@b\n");
  auto again = require_git_identity(git, clone);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, *saved);
}

TEST_F(CloneIdentity, ANameBeginningWithADashIsStoredAsGiven) {
  // Both values look like options to git config. They must reach the clone's own configuration as
  // plain text, with the blank and the --global inside the name kept.
  auto saved = save_git_identity(git, clone, "-x --global", "-e@example.com");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(local("user.name"), "-x --global\n");
  EXPECT_EQ(local("user.email"), "-e@example.com\n");
  EXPECT_EQ(saved->author, (GitIdent{"-x --global", "-e@example.com"}));
}

TEST_F(CloneIdentity, AHeldConfigLockFailsTheSave) {
  // Git creates config.lock exclusively before it rewrites the configuration, so a lock file
  // already there makes the write fail.
  testing::write_file(clone / ".git/config.lock", "");
  auto saved = save_git_identity(git, clone, "Ann", "a@b");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not save the clone's Git identity");
}

TEST_F(CloneIdentity, BadInputStartsNoGit) {
  // The script leaves a file named ran whenever it is started and reports success, so a stray call
  // shows up by that file and not by a failing status.
  auto bin = testing::write_fake_git(repos.root() / "bin",
                                     ": > '" + (repos.root() / "ran").string() + "'; exit 0");
  Environment recording = environment;
  recording.set("PATH", bin.string());
  GitRunner fake(recording);
  struct Case {
    std::string name;
    std::string email;
  };
  // The explicit lengths keep the NUL bytes, at which a plain literal would end. Names made only
  // of dots, commas and similar marks are refused too: git strips these from the ends of a name
  // and would be left with an empty one.
  for (const auto& [name, email] :
       {Case{"Ann\nB", "a@b"}, Case{"Ann", "a@b\r"}, Case{"  ", "a@b"}, Case{"Ann", ""},
        Case{"Ann <x>", "a@b"}, Case{"Ann", "<a@b>"}, Case{std::string("A\0n", 3), "a@b"},
        Case{"Ann", std::string("a\0b", 3)}, Case{"..", "a@b"}, Case{".", "a@b"}, Case{"., ;'", "a@b"},
        Case{"Ann", "<>"}, Case{"Ann\x1b[2J", "a@b"}, Case{"Ann\x07", "a@b"}, Case{"Ann", "a@b\t"},
        Case{std::string(257, 'n'), "a@b"}, Case{"Ann\xff", "a@b"}}) {
    SCOPED_TRACE(name + " / " + email);
    auto saved = save_git_identity(fake, clone, name, email);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Invalid Git identity");
  }
  // Checked once after the loop, since a start in any of the cases would have left the file.
  EXPECT_FALSE(std::filesystem::exists(repos.root() / "ran"));
}

TEST_F(CloneIdentity, ARefusedNameLeavesTheConfigurationAsItWas) {
  const std::string before = testing::read_file(clone / ".git/config");
  for (std::string_view name : {"..", ".", "\x1b]0;title\x07"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(save_git_identity(git, clone, name, "ann@example.com"));
    EXPECT_EQ(testing::read_file(clone / ".git/config"), before);
  }
  // The longest accepted name is still saved, and git can commit with it.
  auto saved = save_git_identity(git, clone, std::string(kMaxIdentityPartBytes, 'n'), "ann@example.com");
  ASSERT_TRUE(saved) << saved.error();
}

// Ident lines git could print, with their reading.
TEST(GitIdentLines, ReadByTheirLastBrackets) {
  struct Case {
    std::string name;
    std::string output;
    int status;
    std::optional<GitIdent> ident;  // with `failed` false
    bool failed = false;
  };
  // In "A <b> C <d@e>" the last brackets give the address d@e and leave "A <b> C" as the name,
  // which still holds brackets, so there is no identity. Trimming touches only the ends: "  Ann
  // Lee   " becomes "Ann  Lee" with its inner blanks kept. Status 128 with no output counts as no
  // identity, while bytes that are not UTF-8 are an error.
  const Case cases[] = {
      {"plain", "Ann <a@b> 1700000000 +0000\n", 0, GitIdent{"Ann", "a@b"}},
      {"surrounding spaces", "  Ann  Lee   < a@b >  1 +0000  \n", 0, GitIdent{"Ann  Lee", "a@b"}},
      {"two bracketed parts", "A <b> C <d@e> 1700000000 +0000\n", 0, std::nullopt},
      {"no closing bracket", "Ann <a@b 1 +0000\n", 0, std::nullopt},
      {"no opening bracket", "Ann a@b> 1 +0000\n", 0, std::nullopt},
      {"empty name", " <a@b> 1 +0000\n", 0, std::nullopt},
      {"empty address", "Ann <  > 1 +0000\n", 0, std::nullopt},
      {"CR in the name", "An\rn <a@b> 1 +0000\n", 0, std::nullopt},
      {"no identity configured", "", 128, std::nullopt},
      {"not UTF-8", "Ann \xff <a@b> 1 +0000\n", 0, std::nullopt, true},
  };
  testing::TempDir dir;
  for (const auto& [name, output, status, ident, failed] : cases) {
    SCOPED_TRACE(name);
    // The text goes through a file and cat, so a CR or an invalid byte reaches the reader without
    // passing through shell quoting.
    testing::write_file(dir / "output", output);
    auto bin = testing::write_fake_git(
        dir / "bin", "cat '" + (dir / "output").string() + "'; exit " + std::to_string(status));
    Environment environment;
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    GitRunner git(environment);
    auto read = read_git_identity(git, dir.path(), "GIT_AUTHOR_IDENT");
    if (failed) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "Could not read the repository's Git identity");
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, ident);
    }
  }
}

TEST(GitIdentLines, WithoutGitTheReadFails) {
  Environment environment;
  // No git can be found on this path. That must surface as an error and not as a missing identity,
  // which is a success.
  environment.set("PATH", "/nonexistent");
  GitRunner git(environment);
  testing::TempDir dir;
  auto identity = require_git_identity(git, dir.path());
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), "Could not read the repository's Git identity");
}

}  // namespace
}  // namespace veltrix_lib::git
