/*
 * Drives configure_credential_helper and find_credential_manager through real processes. In the
 * first fixture a wrapper saves the arguments and environment of each git call in numbered files
 * before handing over to the real git, so a test can read back the exact sequence and see the
 * effect on the clone's configuration. The second fixture replaces git with a script that reports
 * a chosen exec path, which leaves the search to depend on PATH and the folder layout. In both,
 * the order of PATH entries decides which script is started.
 */
#include "app/git/credential_manager.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "app/git/stored_credential.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "azure_devops/origin.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/fetch_fixture.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::FailsWith;

namespace testing = veltrix::testing;
using veltrix::platform::Environment;
using Failure = ipc::dto::pr::AzureAuthFailure;

constexpr std::string_view ado_url = "https://ado.example.test/tfs/coll/proj/_git/repo";

using testing::write_script;

// Splitting into lines lets a test look for a whole NAME=value entry rather than a piece of a
// longer one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A real clone, a credential manager that only answers "--version", a credential
// helper in the private home, and a git wrapper that records every call's argv and
// environment before running the real git.
class CredentialSetUp : public ::testing::Test {
 protected:
  testing::GitRepos repos;
  std::filesystem::path clone = repos.published_clone({{"a.md", "a\n"}});
  std::filesystem::path calls = repos.root() / "calls";
  std::filesystem::path gcm_bin = repos.root() / "gcm";
  // The next number is the count of argv files so far, so numbering starts at 0 and relies on
  // calls that do not overlap. The absolute path in exec keeps the wrapper from finding itself on
  // PATH.
  std::filesystem::path wrapper = testing::write_fake_git(
      repos.root() / "wrapper",
      "n=$(ls '" + calls.string() + "' | grep -c 'argv$')\n"
      "printf '%s\\n' \"$@\" > '" + calls.string() + "'/$n.argv; env > '" + calls.string() + "'/$n.env\n"
      "exec /usr/bin/git \"$@\"");
  veltrix::azure_devops::DevOpsOrigin origin = *veltrix::azure_devops::parse_devops_clone_url(ado_url);

  void SetUp() override {
    // The wrapper's redirections create files but no folders, so this has to exist before the
    // first recorded call.
    std::filesystem::create_directories(calls);
    // Saves the environment it was given, which is how a test sees the settings passed to the
    // manager as well as those passed to git.
    write_script(gcm_bin / "git-credential-manager",
                 "env > '" + (repos.root() / "gcm.env").string() + "'; echo 2.6.0");
    helper_answers("username=ann\npassword=s3cret\n");
  }

  // What the credential helper of the private home prints for "get".
  void helper_answers(const std::string& lines) { testing::answer_credential(repos, lines); }

  Environment environment() const {
    Environment environment = testing::without_identity(repos.environment());
    // The manager and the wrapper come before the system folders, which stay on PATH for the tools
    // the scripts use, such as ls, grep and env.
    environment.set("PATH", gcm_bin.string() + ":" + wrapper.string() + ":/usr/bin:/bin");
    return environment;
  }

  // Reads the numbered files until one is missing. The wrapper wrote one argument per line, so
  // "credential\nfill\n" becomes "credential fill": newlines turn into spaces and the last one is
  // cut. An argument holding a space would look like two.
  std::vector<std::string> recorded_argv() const {
    std::vector<std::string> argv;
    for (int n = 0; std::filesystem::exists(calls / (std::to_string(n) + ".argv")); ++n) {
      std::string text = testing::read_file(calls / (std::to_string(n) + ".argv"));
      for (char& c : text) c = c == '\n' ? ' ' : c;
      argv.push_back(text.substr(0, text.size() - 1));
    }
    return argv;
  }

  // Goes through the fixture's own git and not the wrapper, so looking at the keys adds nothing to
  // the recorded calls.
  std::string local_keys() const {
    return repos.git(clone, {"config", "--local", "--name-only", "--get-regexp", "^credential\\."});
  }
};

TEST_F(CredentialSetUp, RemovesTheOriginsKeysHoweverGitCasesThem) {
  const std::string prefix = "credential." + std::string(ado_url) + ".";
  const std::string other = "credential.https://other.example.test/tfs/coll/proj/_git/repo.";
  repos.git(clone, {"config", "--local", prefix + "provider", "generic"});
  // Git reports this variable as usehttppath, yet it has to be recognised and removed as
  // useHttpPath.
  repos.git(clone, {"config", "--local", prefix + "USEHTTPPATH", "true"});
  repos.git(clone, {"config", "--local", "--add", prefix + "helper", "store"});
  // A second value under the same key, this one empty; removing a key with several values takes
  // --unset-all, as plain --unset refuses.
  repos.git(clone, {"config", "--local", "--add", prefix + "helper", ""});
  // This key and the bare credential.helper below belong to no URL of this origin and have to
  // survive the clean-up.
  repos.git(clone, {"config", "--local", other + "provider", "generic"});
  repos.git(clone, {"config", "--local", "credential.helper", "store --file=/nonexistent/x"});
  GitRunner git(environment());

  auto token = configure_credential_helper(git, clone, origin);
  ASSERT_TRUE(token) << static_cast<int>(token.error());
  EXPECT_EQ(token->view(), "s3cret");
  EXPECT_EQ(local_keys(), other + "provider\ncredential.helper\n");
  // The listing comes before the removals and the fill comes last, once the origin's own keys can
  // no longer affect it. Both helper values go in a single call.
  const std::vector<std::string> expected{
      "-c core.fsmonitor=false --exec-path",
      "-c core.fsmonitor=false config --local --name-only --get-regexp ^credential\\.",
      "-c core.fsmonitor=false config --local --unset-all " + prefix + "provider",
      "-c core.fsmonitor=false config --local --unset-all " + prefix + "useHttpPath",
      "-c core.fsmonitor=false config --local --unset-all " + prefix + "helper",
      "-c core.fsmonitor=false credential fill"};
  EXPECT_EQ(recorded_argv(), expected);
}

TEST_F(CredentialSetUp, WithoutCredentialKeysGoesStraightToTheFill) {
  GitRunner git(environment());
  auto token = configure_credential_helper(git, clone, origin);
  ASSERT_TRUE(token) << static_cast<int>(token.error());
  auto argv = recorded_argv();
  // The exec path, the listing and the fill. Git exits with 1 when the pattern matches no key, so
  // that status has to pass as an empty listing and not as a failure.
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[2], "-c core.fsmonitor=false credential fill");
}

TEST_F(CredentialSetUp, EveryCommandRunsQuietAndNonInteractive) {
  // Starts from a caller that has tracing on and prompts forced, so the expected values below can
  // only come from overrides made for the child processes.
  Environment traced = environment();
  traced.set("GIT_TRACE", "1");
  traced.set("GIT_TRACE2_EVENT", (repos.root() / "trace2").string());
  traced.set("GIT_TRACE_PACKET", (repos.root() / "packets").string());
  traced.set("GCM_TRACE", "1");
  traced.set("GCM_INTERACTIVE", "Always");
  GitRunner git(traced);
  ASSERT_TRUE(configure_credential_helper(git, clone, origin));

  // The manager's environment is kept apart from the numbered files, because it is not started
  // through the git wrapper.
  std::vector<std::string> environments{testing::read_file(repos.root() / "gcm.env")};
  for (int n = 0; std::filesystem::exists(calls / (std::to_string(n) + ".env")); ++n) {
    environments.push_back(testing::read_file(calls / (std::to_string(n) + ".env")));
  }
  ASSERT_EQ(environments.size(), 4u);  // --version, --exec-path, the listing, the fill
  for (const auto& env : environments) {
    auto variables = lines_of(env);
    for (std::string expected : {"GIT_TRACE=0", "GIT_TRACE2_EVENT=0", "GIT_TRACE_PACKET=0", "GCM_TRACE=0",
                                 "GCM_TRACE_SECRETS=false", "GCM_DEBUG=false", "GCM_INTERACTIVE=Never"}) {
      EXPECT_NE(std::find(variables.begin(), variables.end(), expected), variables.end())
          << expected << " in\n" << env;
    }
  }
  // A value of 0 turns a trace off, so git never creates the files the caller had named.
  EXPECT_FALSE(std::filesystem::exists(repos.root() / "trace2"));
  EXPECT_FALSE(std::filesystem::exists(repos.root() / "packets"));
}

TEST_F(CredentialSetUp, WhatTheFillAnswers) {
  struct Case {
    std::string name;
    std::string helper;
    Failure failure;
  };
  // Both spellings of a Windows account end in the same failure, while an empty answer from the
  // helper is reported as a missing credential.
  for (const auto& [name, helper, failure] :
       {Case{"no credential", "", Failure::MissingCredential},
        Case{"a domain account", "username=CORP\\ann\npassword=s3cret\n", Failure::WindowsAccount},
        Case{"an e-mail account", "username=ann@corp.example\npassword=s3cret\n", Failure::WindowsAccount}}) {
    SCOPED_TRACE(name);
    helper_answers(helper);
    GitRunner git(environment());
    auto token = configure_credential_helper(git, clone, origin);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), failure);
  }
}

TEST_F(CredentialSetUp, ConfigurationFailuresAreStorage) {
  const std::string prefix = "credential." + std::string(ado_url) + ".";
  struct Case {
    std::string name;
    std::string git_script;  // runs before the real git; may exit
    // Git takes config.lock before it changes the file, so an existing lock makes the removal fail
    // while the listing still works.
    bool held_lock;
  };
  // The listing fails here with status 2, unlike the status 1 that means no match. The octal
  // escape 377 prints a single byte that never occurs in UTF-8. The last row has no script of its
  // own and passes everything to the real git.
  for (const auto& [name, git_script, held_lock] :
       {Case{"the listing fails", "case \"$*\" in *--get-regexp*) exit 2 ;; esac", false},
        Case{"the listing is not UTF-8", "case \"$*\" in *--get-regexp*) printf '\\377\\n'; exit 0 ;; esac",
             false},
        Case{"a removal fails", "", true}}) {
    SCOPED_TRACE(name);
    // Gives the third row a key to remove. It has to be set before the lock is written, since
    // setting it needs the same lock.
    repos.git(clone, {"config", "--local", prefix + "provider", "generic"});
    if (held_lock) testing::write_file(clone / ".git/config.lock", "");
    auto bin = testing::write_fake_git(repos.root() / "failing", git_script + "\nexec /usr/bin/git \"$@\"");
    Environment failing = environment();
    failing.set("PATH", gcm_bin.string() + ":" + bin.string() + ":/usr/bin:/bin");
    GitRunner git(failing);
    auto token = configure_credential_helper(git, clone, origin);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), Failure::Storage);
    // Lets the next row write the configuration again; removing a file that is not there is no
    // error.
    std::filesystem::remove(clone / ".git/config.lock");
  }
}

// Finding the credential manager, with a git whose exec path the test chooses.
class CredentialManagerSearch : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Looks through all arguments, because options such as -c may come before --exec-path. Any other
  // command succeeds and prints nothing.
  std::filesystem::path git_bin = testing::write_fake_git(
      dir / "git-bin",
      "for a in \"$@\"; do [ \"$a\" = --exec-path ] && { echo '" + (dir / "libexec/git-core").string() +
          "'; exit 0; }; done; exit 0");

  // A credential manager that notes it ran and exits with `status`.
  void manager(const std::filesystem::path& folder, int status) {
    write_script(folder / "git-credential-manager",
                 "echo ran >> '" + (dir / "ran").string() + "'; echo '" + folder.string() +
                     "' >> '" + (dir / "which").string() + "'; exit " + std::to_string(status));
  }
  std::expected<void, Failure> find(const std::string& path) {
    Environment environment;
    environment.set("PATH", path);
    GitRunner git(environment);
    return find_credential_manager(git, dir.path());
  }
};

// The exec path is libexec/git-core under the test folder. Two levels up is the test folder
// itself, so its bin is searched although PATH does not name it.
TEST_F(CredentialManagerSearch, FoundUnderTheExecPathsGrandparent) {
  manager(dir / "bin", 0);
  EXPECT_TRUE(find(git_bin.string()));
  EXPECT_EQ(testing::read_file(dir / "which"), (dir / "bin").string() + "\n");
}

TEST_F(CredentialManagerSearch, FoundInTheExecPath) {
  manager(dir / "libexec/git-core", 0);
  EXPECT_TRUE(find(git_bin.string()));
}

TEST_F(CredentialManagerSearch, OnlyTheFirstCandidateRuns) {
  manager(dir / "first", 1);
  manager(dir / "second", 0);
  manager(dir / "bin", 0);
  // The first manager exits with 1, and the two working ones after it are not tried: the single
  // line in the ran file proves that one process was started.
  auto found = find((dir / "first").string() + ":" + (dir / "second").string() + ":" + git_bin.string());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), Failure::GcmMissing);
  EXPECT_EQ(testing::read_file(dir / "ran"), "ran\n");
}

TEST_F(CredentialManagerSearch, AFolderOfThatNameIsNoCandidate) {
  // A folder can carry the name but cannot be run, so the search moves on to the next PATH entry.
  std::filesystem::create_directories(dir / "first/git-credential-manager");
  manager(dir / "second", 0);
  EXPECT_TRUE(find((dir / "first").string() + ":" + (dir / "second").string() + ":" + git_bin.string()));
}

TEST_F(CredentialManagerSearch, RelativePathEntriesNeverRun) {
  // Managers in both rel and the test folder give each relative entry below something to find once
  // the working directory changes.
  manager(dir / "rel", 0);
  manager(dir.path(), 0);
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // An empty PATH entry traditionally means the current directory, so the empty string and the
  // outer colons of :rel: are tried as well as the dot forms.
  for (std::string path : {"rel", "./rel", ".", "", ":rel:"}) {
    SCOPED_TRACE(path);
    auto found = find(path + ":" + git_bin.string());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), Failure::GcmMissing);
  }
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  std::filesystem::current_path(previous);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST_F(CredentialManagerSearch, NoneAnywhereOrOneEndedBySignalIsMissing) {
  EXPECT_THAT(find(git_bin.string()), FailsWith(Failure::GcmMissing));
  // The script kills itself, so it ends without an exit status; that is treated like finding no
  // manager.
  write_script(dir / "bin/git-credential-manager", "kill -9 $$");
  EXPECT_THAT(find(git_bin.string()), FailsWith(Failure::GcmMissing));
}

}  // namespace
}  // namespace veltrix_lib::git
