/*
 * Checks reading many files of a git revision through one `cat-file` batch, and comparing working
 * files with such a revision. The fixture makes a real published clone to ask about. Runners that
 * find no git, or a script in its place, show which questions need no process and how a broken or
 * stuck answer ends. A path without a blob is a normal answer, nullopt, while a failed batch is an
 * error for the whole call.
 */
#include "app/git/cat_file.hpp"

#include <sys/wait.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

namespace testing = veltrix::testing;
using veltrix::platform::Environment;

// The length is given because the text starts with a NUL byte: built from the pointer alone, the
// string would be empty. It also holds LF and CRLF, so a reader that went by lines instead of the
// stated size would cut it short.
const std::string binary("\x00\xff\x01\n\r\n\x7f end", 11);

class ObjectReading : public ::testing::Test {
 protected:
  // The order of these members matters: the runner takes its environment from `repos`, and `repos`
  // then makes the clone.
  testing::GitRepos repos;
  GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({{"contexts/a/one.md", "one\n"},
                                                       {"contexts/a/skill/SKILL.md", "skill\n"},
                                                       {"bin/data.bin", binary},
                                                       {"empty.md", ""}});
};

TEST_F(ObjectReading, ReadsBlobsAndAnswersEverythingElseAbsent) {
  // Nine paths give eight entries, since `contexts/a/one.md` is asked twice and the answer is a
  // map. Each key is the path as it was asked, so the backslash spelling finds the blob but keeps
  // its backslashes. An empty file answers with an empty string, which must stay distinct from
  // nullopt.
  auto answer = git_cat_file_batch(git, clone, "origin/main",
                                   {"contexts/a/one.md", "bin/data.bin", "missing.md",
                                    "contexts/a/skill", "contexts\\a\\skill\\SKILL.md", "empty.md",
                                    "contexts/a/one.md", "", "a\nb"});
  ASSERT_TRUE(answer) << answer.error().message;
  BatchAnswer expected{{"contexts/a/one.md", "one\n"},
                       {"bin/data.bin", binary},
                       {"missing.md", std::nullopt},
                       {"contexts/a/skill", std::nullopt},
                       {"contexts\\a\\skill\\SKILL.md", "skill\n"},
                       {"empty.md", ""},
                       {"", std::nullopt},
                       {"a\nb", std::nullopt}};
  EXPECT_EQ(*answer, expected);
}

// Many paths are answered from one listing of the tree, then read by blob id: the
// answers are the ones each path asked alone gets.
TEST_F(ObjectReading, ManyPathsAreAnsweredAsFewAre) {
  const std::vector<std::string> named = {"contexts/a/one.md", "bin/data.bin",   "missing.md",
                                          "contexts/a/skill",  "contexts\\a\\skill\\SKILL.md", "empty.md",
                                          "./empty.md",        "contexts//a/one.md", "contexts/a/one.md/x",
                                          "*.md",              "contexts/a"};
  // The eleven named paths are asked alone, then beside 100 missing ones, 111 in all. Only the
  // entries for the added paths may differ between the two rounds.
  for (const std::size_t padding : {0, 100}) {
    SCOPED_TRACE(padding);
    std::vector<std::string> asked = named;
    BatchAnswer expected;
    for (std::size_t i = 0; i < padding; ++i) {
      asked.push_back("missing/" + std::to_string(i) + ".md");
      expected.emplace(asked.back(), std::nullopt);
    }
    expected.insert({{"contexts/a/one.md", "one\n"},
                     {"bin/data.bin", binary},
                     {"missing.md", std::nullopt},
                     {"contexts/a/skill", std::nullopt},
                     {"contexts\\a\\skill\\SKILL.md", "skill\n"},
                     {"empty.md", ""},
                     {"contexts/a/one.md/x", std::nullopt},
                     {"*.md", std::nullopt},
                     {"contexts/a", std::nullopt}});
    std::set<std::string> trees;
    auto answer = git_cat_file_batch(git, clone, "origin/main", asked, &trees);
    ASSERT_TRUE(answer) << answer.error().message;
    // The spellings git resolves itself are asked as before, whatever they answer.
    for (const char* spelled : {"./empty.md", "contexts//a/one.md"}) {
      ASSERT_TRUE(answer->contains(spelled));
      // The answer itself supplies the expected value, so the whole maps can be compared while
      // these two spellings are only required to be present.
      expected.emplace(spelled, answer->at(spelled));
    }
    EXPECT_EQ(*answer, expected);
    // A folder answers nullopt like a missing path; this set is what tells the two apart. The
    // `missing/` paths and `contexts/a/one.md/x` must not appear in it.
    EXPECT_EQ(trees, (std::set<std::string>{"contexts/a/skill", "contexts/a"}));
    // The same from a listing taken beforehand, whatever the number of paths.
    const std::optional<TreeListing> listing = list_tree(git, clone, "origin/main");
    ASSERT_TRUE(listing);
    std::set<std::string> listed_trees;
    auto again = git_cat_file_batch(git, clone, "origin/main", asked, &listed_trees, &*listing);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *answer);
    EXPECT_EQ(listed_trees, trees);
    // A revision that does not resolve is no error: the call succeeds and the path is absent.
    EXPECT_EQ(git_cat_file_batch(git, clone, "no-such-revision", asked)->at("contexts/a/one.md"), std::nullopt);
  }
}

TEST_F(ObjectReading, ReadsACommitIdRevision) {
  std::string commit = repos.git(clone, {"rev-parse", "HEAD"});
  // `rev-parse` ends its output with a newline, which would otherwise become part of the revision.
  commit.pop_back();
  // This commit moves HEAD but not the saved id, so the same path must read `one` by the id and
  // `local` by HEAD.
  repos.commit(clone, {{"contexts/a/one.md", "local\n"}});
  auto answer = git_cat_file_batch(git, clone, commit, {"contexts/a/one.md"});
  ASSERT_THAT(answer, Succeeds());
  EXPECT_EQ(answer->at("contexts/a/one.md"), "one\n");
  EXPECT_EQ(git_cat_file_batch(git, clone, "HEAD", {"contexts/a/one.md"})->at("contexts/a/one.md"),
            "local\n");
}

// A commit's listing and the blobs read through it name immutable objects: asked again
// at the same commit id they come without git, and a new commit is read afresh.
TEST_F(ObjectReading, KeepsACommitsListingAndBlobsButNotARefs) {
  auto commit_of = [&](const std::string& rev) {
    std::string id = repos.git(clone, {"rev-parse", rev});
    id.pop_back();
    return id;
  };
  std::vector<std::string> asked = {"contexts/a/one.md", "bin/data.bin", "contexts/a/skill", "missing.md"};
  // The loop runs on the size of the list, not on `i`: four real questions and 96 missing paths
  // make 100.
  for (int i = 0; asked.size() < 100; ++i) asked.push_back("missing/" + std::to_string(i) + ".md");
  const std::string first = commit_of("origin/main");
  // This first call, with a working git, is what fills the store; the calls without git below
  // depend on it.
  auto answer = git_cat_file_batch(git, clone, first, asked);
  ASSERT_THAT(answer, Succeeds());
  EXPECT_EQ(answer->at("contexts/a/one.md"), "one\n");
  EXPECT_EQ(answer->at("bin/data.bin"), binary);

  Environment environment = repos.environment();
  // No git can be started from this PATH, so an answer through `no_git` can only come from what
  // was kept.
  environment.set("PATH", "/nonexistent");
  const GitRunner no_git(environment);
  const auto kept = commit_tree_listing(no_git, clone, first);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, *list_tree(git, clone, first));
  std::set<std::string> trees;
  auto again = git_cat_file_batch(no_git, clone, first, asked, &trees);
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(*again, *answer);
  EXPECT_EQ(trees, std::set<std::string>{"contexts/a/skill"});
  // A ref's listing is not kept: it may move.
  EXPECT_EQ(commit_tree_listing(no_git, clone, "origin/main"), nullptr);
  // The ref still names the very commit that was kept, yet asking by its name needs git and
  // therefore fails.
  EXPECT_THAT(git_cat_file_batch(no_git, clone, "origin/main", asked), FailsWith(::testing::_));

  repos.commit(clone, {{"contexts/a/one.md", "two\n"}});
  // The commit has to reach `origin/main` as the clone sees it, or the second id would equal the
  // first.
  repos.git(clone, {"push", "--quiet", "origin", "HEAD:main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  const std::string second = commit_of("origin/main");
  ASSERT_NE(second, first);
  auto moved = git_cat_file_batch(git, clone, second, asked);
  ASSERT_THAT(moved, Succeeds());
  EXPECT_EQ(moved->at("contexts/a/one.md"), "two\n");
  EXPECT_EQ(moved->at("bin/data.bin"), binary);
  // Reading the second commit has neither replaced nor altered what is kept for the first.
  EXPECT_EQ(*git_cat_file_batch(no_git, clone, first, asked), *answer);
}

TEST_F(ObjectReading, ComparesWorkingFilesUnderTheContentHash) {
  // The committed text is `one` and an LF. The working copy adds a byte order mark, CRLF line ends
  // and an empty last line, and must still count as equal.
  testing::write_file(clone / "contexts/a/one.md", "\xEF\xBB\xBFone\r\n\r\n");
  testing::write_file(clone / "contexts/a/skill/SKILL.md", "changed\n");
  std::filesystem::remove(clone / "empty.md");
  testing::write_file(clone / "new.md", "new\n");
  // `empty.md` is gone from the working folder and `new.md` is not in the revision; a file present
  // on one side only does not match. The path asked twice gives one entry.
  auto matches = working_files_match_revision(
      git, clone, "origin/main",
      {"contexts/a/one.md", "contexts/a/skill/SKILL.md", "empty.md", "new.md", "bin/data.bin",
       "contexts/a/one.md"});
  std::map<std::string, bool> expected{{"contexts/a/one.md", true},
                                       {"contexts/a/skill/SKILL.md", false},
                                       {"empty.md", false},
                                       {"new.md", false},
                                       {"bin/data.bin", true}};
  EXPECT_EQ(matches, expected);
  // A refused revision is asked nothing: no blob there.
  EXPECT_EQ(working_files_match_revision(git, clone, "--output=x", {"contexts/a/one.md"}),
            (std::map<std::string, bool>{{"contexts/a/one.md", false}}));
}

TEST_F(ObjectReading, AFailedBatchFailsTheComparison) {
  // The script looks for the subcommand as the third argument, so it depends on the order in which
  // the runner passes them. `cat-file` then exits 0 without output, and other commands go to the
  // real git. A successful exit must not hide the missing answers.
  auto bin = testing::write_fake_git(repos.root() / "bin",
                                     "if [ \"$3\" = cat-file ]; then exit 0; fi; exec /usr/bin/git \"$@\"");
  Environment environment = repos.environment();
  environment.set("PATH", bin.string() + ":/usr/bin:/bin");
  GitRunner broken_batch(environment);
  auto batch = git_cat_file_batch(broken_batch, clone, "origin/main", {"contexts/a/one.md"});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().kind, GitErrorKind::end_of_file);
  EXPECT_EQ(batch.error().message, "cat-file batch ended before answering every request");
  // No path reads as changed, nor as equal, for want of git's answer.
  EXPECT_THAT(working_files_match_revision(broken_batch, clone, "origin/main", {"contexts/a/one.md", "missing.md"}),
              FailsWith(::testing::Field(&GitError::message, "cat-file batch ended before answering every request")));
}

TEST(ObjectReadingWithoutGit, NothingToAskStartsNoGit) {
  Environment environment;
  environment.set("PATH", "/nonexistent");
  GitRunner no_git(environment);
  testing::TempDir dir;
  // Requests are sent one to a line, so neither an empty path nor one with a newline can be asked.
  // Both are answered absent without a process.
  auto answer = git_cat_file_batch(no_git, dir.path(), "origin/main", {"", "a\nb", ""});
  ASSERT_THAT(answer, Succeeds());
  EXPECT_EQ(*answer, (BatchAnswer{{"", std::nullopt}, {"a\nb", std::nullopt}}));
  EXPECT_TRUE(git_cat_file_batch(no_git, dir.path(), "origin/main", {})->empty());
  // A revision containing a newline is refused in the same way: the call succeeds and the path is
  // absent.
  auto refused = git_cat_file_batch(no_git, dir.path(), "HEAD:x\n", {"a.md"});
  ASSERT_THAT(refused, Succeeds());
  EXPECT_EQ(refused->at("a.md"), std::nullopt);
  // An ordinary path does need git and fails to start it, which proves that the successes above
  // never tried.
  EXPECT_THAT(git_cat_file_batch(no_git, dir.path(), "origin/main", {"a.md"}),
              FailsWith(::testing::Field(&GitError::kind, GitErrorKind::spawn)));
}

// A fake git answering the batch with `answer`, whatever was asked.
GitRunner fake_batch(const testing::TempDir& dir, const std::string& answer, GitLimits limits = {}) {
  auto bin = testing::write_fake_git(dir / "bin", answer);
  Environment environment;
  // The script's folder comes first, so it is found before the real git; the system folders stay
  // for the `cat` and `sleep` it calls. The script lies in `dir`, which must outlive the use of
  // the runner.
  environment.set("PATH", bin.string() + ":/usr/bin:/bin");
  return GitRunner(environment, limits);
}

TEST(ObjectReadingProtocol, MalformedAnswers) {
  // Forty hex digits are the length of a SHA-1 object id. One case drops the first digit and sends
  // 39.
  std::string id(40, 'a');
  struct Case {
    std::string script;
    std::optional<BatchAnswer> answer;
    std::string error;
  };
  // A good record is a header of id, type and size, then that many bytes and an LF. A header with
  // an extra field or a short id makes its path absent and takes no content, so the next line
  // answers `b`. A tree's two bytes are skipped, and a size of `+1` reads as 1. Where the stream
  // can no longer be followed, the whole call fails: after `abc` comes `X` instead of the LF, the
  // second record never comes, or nine bytes are promised and three arrive.
  for (const auto& [script, answer, error] : {
           Case{"printf '" + id + " blob 3\\nabc\\n" + id + " blob 1\\nz\\n'",
                BatchAnswer{{"a", "abc"}, {"b", "z"}}, ""},
           Case{"printf '" + id + " blob 3\\nabcX'", std::nullopt,
                "cat-file batch record missing its LF trailer"},
           Case{"printf '" + id + " blob 2 extra\\nb missing\\n'",
                BatchAnswer{{"a", std::nullopt}, {"b", std::nullopt}}, ""},
           Case{"printf '" + id.substr(1) + " blob 1\\nb missing\\n'",
                BatchAnswer{{"a", std::nullopt}, {"b", std::nullopt}}, ""},
           Case{"printf '" + id + " tree 2\\nxy\\n" + id + " blob +1\\nq\\n'",
                BatchAnswer{{"a", std::nullopt}, {"b", "q"}}, ""},
           Case{"printf '" + id + " blob 1\\nz\\n'", std::nullopt,
                "cat-file batch ended before answering every request"},
           Case{"printf '" + id + " blob 9\\nabc'", std::nullopt, "the child's output ended early"},
       }) {
    SCOPED_TRACE(script);
    testing::TempDir dir;
    // `cat` reads the requests to their end before the script prints, so they must be sent and the
    // input closed for any answer to come.
    auto result = git_cat_file_batch(fake_batch(dir, "cat >/dev/null; " + script), dir.path(),
                                     "origin/main", {"a", "b"});
    if (answer) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, *answer);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, error);
    }
  }
}

TEST(ObjectReadingProtocol, ASessionPastItsLimitIsKilled) {
  testing::TempDir dir;
  GitLimits limits;
  limits.cat_file_session = 300ms;
  limits.kill_grace = 100ms;
  std::string id(40, 'a');
  // The script ignores TERM, answers `a` and then sleeps with `b` still open. The session limit
  // passes at 300 ms and the grace at 400 ms, after which only KILL can end it, far below the 3 s
  // allowed.
  auto git = fake_batch(dir, "trap '' TERM; printf '" + id + " blob 1\\nz\\n'; sleep 30", limits);
  auto started = std::chrono::steady_clock::now();
  auto result = git_cat_file_batch(git, dir.path(), "origin/main", {"a", "b"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, GitErrorKind::timed_out);
  EXPECT_EQ(result.error().message, "git cat-file --batch exceeded its timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // ECHILD means this process has no child left, so the killed one was also reaped and is no
  // zombie.
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

}  // namespace
}  // namespace veltrix_lib::git
