#include "app/git/runner.hpp"

#include <sys/wait.h>

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

using veltrix::platform::Environment;
namespace testing = veltrix::testing;

Environment path_only(const std::string& path) {
  Environment environment;
  environment.set("PATH", path);
  return environment;
}

GitLimits fast_limits() {
  GitLimits limits;
  limits.common = 300ms;
  limits.cat_file_session = 300ms;
  limits.kill_grace = 100ms;
  return limits;
}

std::map<std::string, std::string> read_environment_dump(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

TEST(GitRunner, RunsTheRealGit) {
  GitRunner git(path_only("/usr/bin:/bin"));
  ASSERT_TRUE(git.program());
  EXPECT_EQ(*git.program(), "/usr/bin/git");
  auto output = run_git(git, {}, {"--version"});
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_TRUE(output->status.success());
  EXPECT_TRUE(output->stdout_bytes.starts_with("git version "));
}

TEST(GitRunner, ScrubsTheEnvironmentAndPassesArgumentsAsGiven) {
  testing::TempDir dir;
  auto bin = testing::write_fake_git(
      dir / "bin", "env > \"$VELTRIX_FAKE_LOG/env\"; printf '%s\\n' \"$@\" > \"$VELTRIX_FAKE_LOG/argv\"");
  Environment environment = path_only(bin.string() + ":/usr/bin:/bin");
  environment.set("VELTRIX_FAKE_LOG", dir.path().string());
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_PARAMETERS",
                           "GIT_CONFIG_COUNT", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR"}) {
    environment.set(name, "/elsewhere");
  }
  environment.set("GIT_TRACE", "/tmp/trace");
  environment.set("GIT_TRACE_CURL", "1");
  environment.set("GIT_CURL_VERBOSE", "1");
  environment.set("GIT_TRACE2_EVENT", "/tmp/events");
  environment.set("GIT_TRACE2_CONFIG_PARAMS", "credential.*");
  environment.set("GIT_TRACE_REDACT", "0");
  environment.set("LANG", "es_ES.UTF-8");
  environment.set("KEEP_ME", "kept");
  GitRunner git(environment);
  ASSERT_EQ(*git.program(), bin / "git");

  auto output = run_git(git, dir.path(), {"log", "--format=%H two words", "-z", ""});
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(testing::read_file(dir / "argv"),
            "-c\ncore.fsmonitor=false\nlog\n--format=%H two words\n-z\n\n");
  auto seen = read_environment_dump(testing::read_file(dir / "env"));
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_PARAMETERS",
                           "GIT_CONFIG_COUNT", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR",
                           "GIT_TRACE2_CONFIG_PARAMS"}) {
    EXPECT_FALSE(seen.contains(name)) << name;
  }
  std::map<std::string, std::string> pinned{
      {"GIT_TERMINAL_PROMPT", "0"}, {"GCM_INTERACTIVE", "Never"}, {"GIT_ASKPASS", ""},
      {"SSH_ASKPASS", ""},          {"LC_ALL", "C"},              {"LANG", "C"},
      {"GIT_TRACE", "0"},           {"GIT_TRACE_CURL", "0"},      {"GIT_CURL_VERBOSE", "0"},
      {"GIT_TRACE2", "0"},          {"GIT_TRACE2_EVENT", "0"},    {"GIT_TRACE2_PERF", "0"},
      {"GIT_TRACE_REDACT", "1"},    {"KEEP_ME", "kept"}};
  for (const auto& [name, value] : pinned) EXPECT_EQ(seen[name], value) << name;
}

TEST(GitRunner, ARepositorysFsmonitorProgramNeverRuns) {
  testing::GitRepos repos;
  auto clone = repos.published_clone({{"a.md", "a\n"}});
  const auto mark = repos.root() / "fsmonitor-ran";
  testing::write_file(repos.root() / "hook", "#!/bin/sh\n: > '" + mark.string() + "'\n");
  std::filesystem::permissions(repos.root() / "hook", std::filesystem::perms::owner_all);
  repos.git(clone, {"config", "core.fsmonitor", (repos.root() / "hook").string()});
  GitRunner git(repos.environment());
  auto status = run_git(git, clone, {"status", "--porcelain"});
  ASSERT_TRUE(status && status->status.success());
  EXPECT_FALSE(std::filesystem::exists(mark));
  repos.git(clone, {"status", "--porcelain"});  // without the setting git runs it
  EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST(GitRunner, PairsSetAfterTheScrubSurviveIt) {
  testing::TempDir dir;
  auto bin = testing::write_fake_git(dir / "bin", "printf '%s' \"$GIT_CONFIG_COUNT\"");
  GitRunner git(path_only(bin.string()));
  GitCommand command = git_command(git, dir.path(), {"fetch"});
  scrub_git_environment(command);
  command.environment.set("GIT_CONFIG_COUNT", "1");
  auto output = run_git_with_timeout(git, std::move(command), fetch_limit);
  ASSERT_THAT(output, Succeeds());
  EXPECT_EQ(output->stdout_bytes, "1");
}

TEST(GitRunner, FindsGitOnlyInAbsolutePathEntries) {
  testing::TempDir dir;
  testing::write_fake_git(dir / "bin", "exit 0");
  testing::write_fake_git(dir.path(), "exit 0");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (std::string path : {"bin:/usr/bin", ":/usr/bin", ".:/usr/bin", "./bin::/usr/bin:"}) {
    SCOPED_TRACE(path);
    GitRunner git(path_only(path));
    ASSERT_TRUE(git.program());
    EXPECT_EQ(*git.program(), "/usr/bin/git");
  }
  std::filesystem::current_path(previous);
}

TEST(GitRunner, WithoutGitEveryRunFailsToSpawn) {
  for (std::string path : {"/nonexistent", "", "relative/only"}) {
    SCOPED_TRACE(path);
    GitRunner git(path_only(path));
    EXPECT_FALSE(git.program());
    auto output = run_git(git, {}, {"status"});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, GitErrorKind::spawn);
    EXPECT_THAT(git_version_probe(git),
                FailsWith("git is not invocable: git was not found in the absolute entries of PATH"));
  }
}

TEST(GitRunner, AHangingGitIsKilledAtTheLimit) {
  testing::TempDir dir;
  auto bin = testing::write_fake_git(dir / "bin", "trap '' TERM; sleep 30");
  GitRunner git(path_only(bin.string() + ":/usr/bin:/bin"), fast_limits());
  auto started = std::chrono::steady_clock::now();
  auto output = run_git(git, dir.path(), {"pull"});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, GitErrorKind::timed_out);
  EXPECT_EQ(output.error().message, "git subprocess exceeded its timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

// What the `git_probe` command answers: success unless git cannot be started at all.
TEST(GitProbe, FailsOnlyWhenGitCannotStart) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string script;  // empty: no fake git
    std::string path;
    std::optional<std::string> error;
  };
  for (const auto& [name, script, path, error] : {
           Case{"real git", "", "/usr/bin:/bin", std::nullopt},
           Case{"failing git", "echo broken >&2; exit 3", "", std::nullopt},
           Case{"hanging git", "trap '' TERM; sleep 30", "", std::nullopt},
           Case{"no git", "", "/nonexistent",
                "git is not invocable: git was not found in the absolute entries of PATH"},
           Case{"git that cannot run", "", "",
                "git is not invocable: cannot start " + (dir / "broken/git").string() +
                    ": Exec format error"},
       }) {
    SCOPED_TRACE(name);
    std::string folder = path;
    if (!script.empty()) {
      folder = testing::write_fake_git(dir / name, script).string() + ":/usr/bin:/bin";
    } else if (path.empty()) {
      testing::write_file(dir / "broken/git", "\x7f" "ELF not really");
      std::filesystem::permissions(dir / "broken/git", std::filesystem::perms::owner_all);
      folder = (dir / "broken").string();
    }
    GitRunner git(path_only(folder), fast_limits());
    auto answer = git_version_probe(git);
    if (error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *error);
    } else {
      EXPECT_TRUE(answer) << answer.error();
    }
  }
}

TEST(GitRunner, FeedsInputToGit) {
  testing::TempDir dir;
  auto bin = testing::write_fake_git(dir / "bin", "exec /bin/cat");
  GitRunner git(path_only(bin.string()));
  GitCommand command = git_command(git, dir.path(), {"credential", "fill"});
  scrub_git_environment(command);
  auto output = run_git_with_timeout(git, std::move(command), credential_limit,
                                     std::string("url=https://example.com\n\n"));
  ASSERT_THAT(output, Succeeds());
  EXPECT_EQ(output->stdout_bytes, "url=https://example.com\n\n");
}

TEST(GitHelpers, RecognisesAuthenticationFailures) {
  struct Case {
    std::string_view text;
    bool auth;
  };
  for (auto [text, auth] : {Case{"fatal: unable to access: The requested URL returned error: 403", true},
                            Case{"HTTP 401", true},
                            Case{"fatal: Authentication failed for 'https://x'", true},
                            Case{"fatal: could not read Username for 'https://x'", true},
                            Case{"remote: Invalid Credentials", true},
                            Case{"fatal: repository 'https://x/y' not found", false},
                            Case{"", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_auth_failure(text), auth);
  }
}

TEST(GitHelpers, AuthorizationHeaderOnlyForTheGitHubWebHost) {
  auto pairs = auth_header_env("  https://github.com/acme/prompts.git \n", "tok");
  ASSERT_TRUE(pairs);
  std::vector<EnvironmentPair> expected{
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "http.https://github.com/.extraHeader"},
      {"GIT_CONFIG_VALUE_0", "Authorization: Basic eC1hY2Nlc3MtdG9rZW46dG9r"}};
  EXPECT_EQ(*pairs, expected);
  EXPECT_EQ(expected[1].second.size(), 36u);
  for (std::string_view origin : {"https://github.com", "https://gitlab.com/acme/prompts",
                                  "git@github.com:acme/prompts.git", "http://github.com/a/b"}) {
    SCOPED_TRACE(origin);
    EXPECT_FALSE(auth_header_env(origin, "tok"));
  }
}

TEST(GitHelpers, ProactiveAuthenticationOnlyForAzureDevOpsServer) {
  std::vector<std::string> expected{"-c", "http.https://ado.example:8443.proactiveAuth=basic", "-c",
                                    "http.https://ado.example:8443.emptyAuth=false"};
  EXPECT_EQ(proactive_auth_args("https://ado.example:8443/coll/proj/_git/repo"), expected);
  EXPECT_EQ(proactive_auth_args("https://ado.example/coll/proj/_git/repo")[1],
            "http.https://ado.example.proactiveAuth=basic");
  EXPECT_TRUE(proactive_auth_args("https://github.com/acme/prompts").empty());
  EXPECT_TRUE(proactive_auth_args("https://dev.azure.com/org/proj/_git/repo").empty());
}

}  // namespace
}  // namespace veltrix_lib::git
