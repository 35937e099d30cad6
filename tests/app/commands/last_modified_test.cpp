// The last-modified walk over `origin/main`: git's NUL-separated answer as the walk
// reads it, and a git that fails or hangs, which gives no dates at all.
#include "app/commands/last_modified.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::last_modified {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(LastModifiedParse, TheFirstDateOfAPathWins) {
  struct Case {
    std::string name;
    std::string output;
    LastModifiedMap dates;
  };
  // Each date is written as a separate literal because "\x1eD2" would be read as one longer hex
  // escape. The s suffix keeps the text after the first NUL, which a plain literal would lose. In
  // "newest first", a.md appears under D2 and again under D1 and keeps D2, while "c d.md" appears
  // only under D1 and gets that.
  const Case cases[] = {
      {"empty", "", {}},
      {"newest first", "\x1e" "D2\n\0\na.md\0b.md\0\x1e" "D1\n\0\na.md\0c d.md\0"s,
       {{"a.md", "D2"}, {"b.md", "D2"}, {"c d.md", "D1"}}},
      {"pieces before the first date count for nothing", "lost.md\0\x1e" "D1\0\nkept.md\0"s, {{"kept.md", "D1"}}},
      {"a merge without files only moves the date", "\x1e" "D3\0\x1e" "D2\n\0\na.md\0"s, {{"a.md", "D2"}}},
      {"an empty date unsets the current one", "\x1e" "D2\0a.md\0\x1e  \0b.md\0"s, {{"a.md", "D2"}}},
      {"white space around dates and paths", "\x1e  D1 \n\0\n  a b.md \0\0"s, {{"a b.md", "D1"}}},
      {"invalid UTF-8 is replaced", "\x1e" "D1\0\xFF.md\0"s, {{"\xEF\xBF\xBD.md", "D1"}}},
  };
  for (const auto& [name, output, dates] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_last_modified(output), dates);
  }
}

TEST(LastModifiedOnMain, NoMainGivesNoDatesAndGitsFailureIsAnswered) {
  veltrix::testing::GitRepos repos;
  auto origin = repos.bare("never-fetched.git");
  auto clone = repos.clone(origin, "never-fetched");
  // The commit stays in the clone, so a local main exists while origin/main does not.
  repos.commit(clone, {{"a.md", "a\n"}});
  const git::GitRunner git(repos.environment());
  EXPECT_TRUE(last_modified_on_main(git, clone).value().empty());  // no origin/main: status 128
  // An empty path also gives an empty map, not an error.
  EXPECT_TRUE(last_modified_on_main(git, "").value().empty());
  EXPECT_FALSE(last_modified_on_main(git, repos.root() / "missing").has_value());  // git cannot start there
  // Once pushed and fetched, origin/main exists, and its single committed file gives the one
  // entry.
  repos.git(clone, {"push", "--quiet", "origin", "main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  EXPECT_EQ(last_modified_on_main(git, clone).value().size(), 1u);
}

TEST(LastModifiedOnMain, AHangingGitIsCutAtTheLimit) {
  veltrix::testing::TempDir dir;
  // The fake git prints a whole date and path before it sleeps, so a partial answer is there when
  // time runs out. The shell's printf turns the octal escapes into the record separator and the
  // NULs.
  auto bin = veltrix::testing::write_fake_git(dir / "bin", "printf '\\036D1\\000a.md\\000'; sleep 30");
  veltrix::platform::Environment environment;
  // The fake comes first so that it is found before an installed git; the system directories stay
  // for sleep.
  environment.set("PATH", bin.string() + ":/usr/bin:/bin");
  git::GitLimits limits;
  limits.kill_grace = 100ms;
  const git::GitRunner git(environment, limits);
  const auto started = std::chrono::steady_clock::now();
  auto walked = last_modified_on_main(git, dir.path(), 300ms);
  // The entry already printed for a.md is not returned: a timeout gives an error, not a shorter
  // map.
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().kind, git::GitErrorKind::timed_out);
  // Five seconds leaves a slow machine ample room over the 300 ms limit, yet is well below the 30
  // second sleep, so waiting for git to finish would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace veltrix_lib::commands::last_modified
