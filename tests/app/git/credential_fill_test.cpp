/*
 * Runs credential_fill against two kinds of git: the real one, with a scripted credential helper
 * in the private home, and a scripted one that saves its standard input and prints a chosen
 * answer. Both builders write their files under the repository fixture's root and return a
 * GitRunner whose environment leads to them. Results are reduced to an Answer, so a password, an
 * absence and a refusal compare in one step. The saved request also tells whether the scripted git
 * was started.
 */
#include "app/git/credential_fill.hpp"

#include <gtest/gtest.h>

#include "support/fake_git.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

namespace testing = veltrix::testing;
using veltrix::platform::Environment;

constexpr std::string_view url = "https://ado.example.test/tfs/coll/proj/_git/repo";

struct Answer {
  std::optional<std::string> credential;
  // Tells an account that was found but turned down from one that is merely absent; credential is
  // empty in both cases.
  bool refused = false;
  friend bool operator==(const Answer&, const Answer&) = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to print both sides of a failed
  // comparison.
  friend void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.credential ? "\"" + *answer.credential + "\"" : "none")
         << (answer.refused ? ", refused" : "");
  }
};

Answer answer_of(const FilledCredential& filled) {
  if (!filled.credential) return {std::nullopt, filled.refused};
  return {std::string(filled.credential->view()), filled.refused};
}

// The real git, asking a credential helper of the private home.
class CredentialFill : public ::testing::Test {
 protected:
  testing::GitRepos repos;
  // Built from repos, so it has to be declared after it.
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});

  GitRunner helper_answers(const std::string& lines) {
    testing::write_file(repos.root() / "answer", lines);
    // Git passes the operation as the first argument, so the stored lines are printed for get
    // alone.
    testing::write_file(repos.root() / "helper",
                        "#!/bin/sh\n[ \"$1\" = get ] && cat '" + (repos.root() / "answer").string() + "'\n");
    std::filesystem::permissions(repos.root() / "helper", std::filesystem::perms::owner_all);
    // The leading ! makes git run the rest as a shell command, which is why the script also needs
    // its execute bit.
    testing::write_file(repos.root() / "home/.gitconfig",
                        "[credential]\n\thelper = \"!" + (repos.root() / "helper").string() + "\"\n");
    return GitRunner(testing::without_identity(repos.environment()));
  }

  // A git that prints `output` for any command, with `status`.
  GitRunner git_printing(const std::string& output, int status = 0) {
    // Kept in a file and sent with cat, so bytes such as CR or 0xFF never pass through shell
    // quoting.
    testing::write_file(repos.root() / "output", output);
    auto bin = testing::write_fake_git(repos.root() / "bin",
                                       "cat > '" + (repos.root() / "request").string() + "'; cat '" +
                                           (repos.root() / "output").string() + "'; exit " +
                                           std::to_string(status));
    Environment environment;
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    return GitRunner(environment);
  }
};

TEST_F(CredentialFill, AnswersWhatTheHelperHolds) {
  struct Case {
    std::string name;
    std::string helper;
    Answer answer;
  };
  // A backslash or an @ in the user name gives a refusal; the other misses are plain absences. The
  // real git wants a user name as well as a password before it completes a fill, so the second row
  // yields nothing.
  for (const auto& [name, helper, answer] : {
           Case{"a token", "username=ann\npassword=s3cret\n", {"s3cret"}},
           Case{"a password without a user name", "password=s3cret\n", {std::nullopt}},
           Case{"a domain account", "username=CORP\\ann\npassword=s3cret\n", {std::nullopt, true}},
           Case{"an e-mail account", "username=ann@corp.example\npassword=s3cret\n", {std::nullopt, true}},
           Case{"an empty password", "username=ann\npassword=\n", {std::nullopt}},
           Case{"nothing stored", "", {std::nullopt}},
       }) {
    SCOPED_TRACE(name);
    GitRunner git = helper_answers(helper);
    EXPECT_EQ(answer_of(credential_fill(git, url, clone)), answer);
  }
}

TEST_F(CredentialFill, ReadsGitsAnswerLineByLine) {
  struct Case {
    std::string name;
    std::string output;
    int status;
    Answer answer;
  };
  // The last line for a key wins, for user names too: a@b followed by ann is accepted. Only the
  // first = splits a line, so password=a=b gives a=b. A failing exit status or one byte that is
  // not UTF-8 discards an otherwise good answer.
  for (const auto& [name, output, status, answer] : {
           Case{"two password lines give the second",
                "protocol=https\nusername=ann\npassword=first\npassword=second\n", 0, {"second"}},
           Case{"CRLF reads as LF", "username=ann\r\npassword=s3cret\r\n", 0, {"s3cret"}},
           Case{"the key ends at the first =", "password=a=b\n", 0, {"a=b"}},
           Case{"short lines are skipped", "password\npasswor=\n", 0, {std::nullopt}},
           Case{"a later user name replaces an earlier", "username=a@b\nusername=ann\npassword=s3cret\n", 0,
                {"s3cret"}},
           Case{"a failed fill", "username=ann\npassword=s3cret\n", 1, {std::nullopt}},
           Case{"not UTF-8", "username=ann\npassword=s3cret\n\xff\n", 0, {std::nullopt}},
       }) {
    SCOPED_TRACE(name);
    GitRunner git = git_printing(output, status);
    EXPECT_EQ(answer_of(credential_fill(git, url, clone)), answer);
  }
  // Each run overwrites the file, so this is the last row's request: one attribute and the blank
  // line that ends it.
  EXPECT_EQ(testing::read_file(repos.root() / "request"), "url=" + std::string(url) + "\n\n");
}

TEST_F(CredentialFill, AURLThatWouldAddAttributesStartsNoGit) {
  GitRunner git = git_printing("password=s3cret\n");
  // In git's line-based request a newline would start a second attribute, here a user name. The
  // NUL needs an explicit length, because a string built from the bare literal would stop before
  // it.
  for (std::string bad : {std::string(url) + "\nusername=x", std::string(url) + "\r",
                          std::string(url) + std::string("\0", 1) + "x"}) {
    EXPECT_EQ(answer_of(credential_fill(git, bad, clone)), Answer{});
  }
  // The scripted git creates this file whenever it runs, so its absence shows the URL was rejected
  // beforehand.
  EXPECT_FALSE(std::filesystem::exists(repos.root() / "request"));
}

// A git that cannot be started counts as no credential and not as a refusal.
TEST_F(CredentialFill, WithoutGitThereIsNone) {
  Environment environment;
  environment.set("PATH", "/nonexistent");
  GitRunner git(environment);
  EXPECT_EQ(answer_of(credential_fill(git, url, clone)), Answer{});
}

}  // namespace
}  // namespace veltrix_lib::git
