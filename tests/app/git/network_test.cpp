/*
 * Runs fetch_origin and run_git_pull on a clone and checks what happens to its files, which paths
 * the register of self-writes counts as recent and for how long, and what arguments and
 * environment git receives. Several tests put a shell script ahead of git on PATH that holds a
 * pull open, logs command names or records calls, and hands other commands to another git. Scripts
 * and tests communicate through files on disk. Where windows are measured, the register runs on a
 * clock that the test moves, so minutes pass without waiting.
 */
#include "app/git/network.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/fs/self_writes.hpp"
#include "app/git/merge_reports.hpp"
#include "support/fake_git.hpp"
#include "support/fetch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

namespace testing = veltrix::testing;
using fs::self_writes::RecentSelfWrites;
using veltrix::platform::Environment;

// Gives text for either outcome, so a failure message can be built even when the result holds an
// error and must not be dereferenced.
std::string run_output(const GitResult<GitOutput>& output) {
  if (!output) return "run failed: " + output.error().message;
  return output->status.describe() + "\n" + output->stdout_bytes + output->stderr_bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits up to 1200 times 50 ms, about a minute. The last check also catches a file that appeared
// during the final sleep. It answers false instead of failing the test, so a caller with a running
// thread can still join it.
bool wait_for(const std::filesystem::path& path) {
  for (int i = 0; i < 1200 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(path);
}

// A register whose clock the test sets, in milliseconds after a fixed start.
struct SteppedClock {
  // Taken once; after that only offset_ms moves the time.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Atomic because the thread running a pull reads the clock while the test thread sets it.
  std::atomic<std::int64_t> offset_ms{0};
  // The returned function keeps a pointer to this object, which must therefore stay in place and
  // outlive any register using it.
  RecentSelfWrites::Clock clock() {
    return [this] { return start + std::chrono::milliseconds(offset_ms.load()); };
  }
  // The clock stays where this call puts it, so an entry recorded afterwards is timed from there.
  // The order of calls in a test therefore decides what later readings mean.
  bool recent_at(RecentSelfWrites& writes, std::chrono::milliseconds at, const std::filesystem::path& path) {
    offset_ms = at.count();
    return writes.is_recent(path);
  }
};

// A git whose pull announces itself and waits for the test; every other call is real.
std::filesystem::path waiting_git(const std::filesystem::path& folder) {
  // Either a pull or a fetch is logged in calls, creates started, and then polls until release
  // exists; it ends with success without touching the clone. A release file written beforehand
  // lets it return at once. Other commands go to git by its full path, since a search of PATH
  // would find this script again.
  return testing::write_fake_git(
      folder,
      "for a in \"$@\"; do case \"$a\" in pull|fetch) echo \"$a\" >> '" + (folder / "calls").string() +
          "'; : > '" + (folder / "started").string() + "'; while [ ! -e '" +
          (folder / "release").string() + "' ]; do sleep 0.05; done; exit 0 ;; esac; done\n"
          "exec /usr/bin/git \"$@\"");
}

class DataClonePull : public ::testing::Test {
 protected:
  testing::FetchFixture fixture{{{"a.md", "a\n"}, {"b.md", "b\n"}}};
  GitRunner git{fixture.environment()};
  RecentSelfWrites self_writes;
  // For the tests of the suppression: a register on the test's clock and a git whose
  // pull waits for the test.
  SteppedClock time;
  // Must be declared after time, whose address the clock function holds.
  RecentSelfWrites stepped{time.clock()};
  std::filesystem::path waiting_bin = waiting_git(fixture.repos().root() / "waiting");

  // The script's folder comes first so that it is the git found; the system folders supply tools
  // such as sleep.
  GitRunner waiting_runner(GitLimits limits = {}) const {
    Environment environment = fixture.environment();
    environment.set("PATH", waiting_bin.string() + ":/usr/bin:/bin");
    return GitRunner(environment, limits);
  }

  // The hash keeps its trailing newline, which does no harm because results are compared only with
  // each other.
  std::string head(const std::string& revision = "HEAD") const {
    return fixture.repos().git(fixture.clone(), {"rev-parse", revision});
  }
};

TEST_F(DataClonePull, FetchAndPullBringACloneTwoCommitsBehindUpToOriginMain) {
  fixture.advance_origin({{"a.md", "a2\n"}}, "one");
  fixture.advance_origin({{"c.md", "c\n"}}, "two");
  const std::string before = head();

  auto fetched = fetch_origin(git, fixture.clone(), std::nullopt);
  ASSERT_TRUE(fetched && fetched->status.success()) << run_output(fetched);
  // Counts commits that origin/main has and HEAD lacks. Two shows that the fetch moved the
  // tracking branch, and the unchanged HEAD below shows that it merged nothing.
  EXPECT_EQ(fixture.repos().git(fixture.clone(), {"rev-list", "--count", "HEAD..origin/main"}), "2\n");
  EXPECT_EQ(head(), before);

  auto pulled = run_git_pull(git, fixture.clone(), self_writes, std::nullopt);
  ASSERT_TRUE(pulled && pulled->status.success()) << run_output(pulled);
  EXPECT_EQ(head(), head("origin/main"));
  EXPECT_EQ(testing::read_file(fixture.clone() / "a.md"), "a2\n");
  EXPECT_EQ(testing::read_file(fixture.clone() / "c.md"), "c\n");
  EXPECT_EQ(fixture.repos().git(fixture.clone(), {"remote", "get-url", "origin"}),
            "https://github.com/o/r.git\n");
}

TEST_F(DataClonePull, ADivergedCloneIsRefused) {
  fixture.advance_origin({{"a.md", "theirs\n"}});
  // The two sides change different files, so a merge would succeed without conflict. The pull is
  // still refused, because HEAD is no longer an ancestor of origin/main.
  fixture.repos().commit(fixture.clone(), {{"b.md", "mine\n"}}, "local");
  const std::string before = head();
  auto pulled = run_git_pull(git, fixture.clone(), self_writes, std::nullopt);
  // A refusal by git is a completed run: the result holds a value, and the failure is in its
  // status.
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_FALSE(pulled->status.success());
  EXPECT_NE(pulled->stderr_bytes.find("Not possible to fast-forward"), std::string::npos)
      << pulled->stderr_bytes;
  EXPECT_EQ(head(), before);
}

TEST_F(DataClonePull, AnAutoStashConfigurationNeverTakesTheUsersEdit) {
  // With this setting git would stash the edit, fast-forward and reapply it, which here would
  // conflict in a.md. The checks below rule out each trace of that: a changed file, a leftover
  // stash and unmerged index entries.
  fixture.repos().git(fixture.clone(), {"config", "merge.autoStash", "true"});
  fixture.advance_origin({{"a.md", "theirs\n"}});
  testing::write_file(fixture.clone() / "a.md", "my edit\n");
  auto pulled = run_git_pull(git, fixture.clone(), self_writes, std::nullopt);
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_FALSE(pulled->status.success()) << run_output(pulled);
  EXPECT_NE(pulled->stderr_bytes.find("would be overwritten by merge:"), std::string::npos)
      << pulled->stderr_bytes;
  EXPECT_EQ(testing::read_file(fixture.clone() / "a.md"), "my edit\n");
  EXPECT_EQ(fixture.repos().git(fixture.clone(), {"stash", "list"}), "");
  EXPECT_EQ(fixture.repos().git(fixture.clone(), {"ls-files", "--unmerged"}), "");
  EXPECT_EQ(parse_overwritten_by_merge(pulled->stderr_bytes),
            std::optional<std::vector<std::string>>({"a.md"}));
}

TEST_F(DataClonePull, AnUntrackedFileInTheWayIsListedWithItsBlank) {
  fixture.advance_origin({{"notes/my file.md", "theirs\n"}});
  // The incoming commit adds a file at this very path, which git does not track here, so git
  // refuses instead of replacing it.
  testing::write_file(fixture.clone() / "notes/my file.md", "mine\n");
  auto pulled = run_git_pull(git, fixture.clone(), self_writes, std::nullopt);
  ASSERT_TRUE(pulled) << pulled.error().message;
  EXPECT_FALSE(pulled->status.success());
  EXPECT_EQ(parse_overwritten_by_merge(pulled->stderr_bytes),
            std::optional<std::vector<std::string>>({"notes/my file.md"}))
      << pulled->stderr_bytes;
  EXPECT_EQ(testing::read_file(fixture.clone() / "notes/my file.md"), "mine\n");
}

TEST_F(DataClonePull, WhileGitRunsTheRootIsHeldForTheLimitAndTenSeconds) {
  RecentSelfWrites& writes = stepped;
  const auto& bin = waiting_bin;
  GitRunner waiting = waiting_runner();
  const auto root = fixture.clone();

  // Starts as an error, so a result the thread never assigned cannot pass for a success.
  GitResult<GitOutput> pulled = std::unexpected(GitError{GitErrorKind::other, "not run"});
  std::thread pull([&] { pulled = run_git_pull(waiting, root, writes, std::nullopt); });
  const bool started = wait_for(bin / "started");
  // Expected rather than asserted: an assertion would leave the function before the join, and
  // destroying a joinable thread ends the whole program.
  EXPECT_TRUE(started);
  // A path below the root counts as recent too, and still does 189 seconds in, far beyond the
  // ordinary two.
  EXPECT_TRUE(time.recent_at(writes, std::chrono::seconds(189), root / "a.md"));
  // This also puts the clock back to zero before the pull is released, so the entry recorded at
  // its end is timed from zero and the readings of 1.9 and 2.1 seconds fall on either side of its
  // two seconds.
  EXPECT_TRUE(time.recent_at(writes, std::chrono::seconds(0), root));
  testing::write_file(bin / "release", "");
  pull.join();
  ASSERT_TRUE(pulled && pulled->status.success()) << run_output(pulled);

  // Only the ordinary two-second entry, recorded when the pull ended, is left.
  EXPECT_TRUE(time.recent_at(writes, std::chrono::milliseconds(1900), root));
  EXPECT_FALSE(time.recent_at(writes, std::chrono::milliseconds(2100), root));
}

TEST_F(DataClonePull, ATimedOutPullLeavesOnlyTheOrdinaryEntry) {
  RecentSelfWrites& writes = stepped;
  const auto& bin = waiting_bin;
  GitLimits limits;
  limits.pull = std::chrono::seconds(10);  // time for the checks below, even under load
  limits.kill_grace = std::chrono::milliseconds(100);
  // No release file is written in this test, so only the time limit can end the pull.
  GitRunner hanging = waiting_runner(limits);
  const auto root = fixture.clone();

  GitResult<GitOutput> pulled = std::unexpected(GitError{GitErrorKind::other, "not run"});
  std::thread pull([&] { pulled = run_git_pull(hanging, root, writes, std::nullopt); });
  EXPECT_TRUE(wait_for(bin / "started"));
  // The long entry lasts the shortened limit and ten seconds.
  const bool held = time.recent_at(writes, std::chrono::milliseconds(19'900), root);
  // Both readings are taken before the join, while the pull is still running: 10 + 10 seconds
  // makes 20, so 19.9 is inside and 20.1 outside. The results are kept and checked after the join.
  // The clock now rests at 20.1 seconds, where the entry made at the end of the pull is timed.
  const bool after = time.recent_at(writes, std::chrono::milliseconds(20'100), root);
  pull.join();
  EXPECT_TRUE(held);
  EXPECT_FALSE(after);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().kind, GitErrorKind::timed_out);
  EXPECT_EQ(pulled.error().message, "git subprocess exceeded its timeout");
  // Measured from 20.1 seconds, this is 0.9 seconds later and inside the two-second window; the
  // next reading is 2.1 seconds later and outside it.
  EXPECT_TRUE(time.recent_at(writes, std::chrono::milliseconds(21'000), root));
  EXPECT_FALSE(time.recent_at(writes, std::chrono::milliseconds(22'200), root));
}

TEST_F(DataClonePull, WithoutAReadableOriginNoFetchOrPullStarts) {
  RecentSelfWrites& writes = stepped;
  const auto& bin = waiting_bin;
  // Written in advance so that a pull or fetch started by mistake would return at once and be
  // found in the log, instead of hanging the test.
  testing::write_file(bin / "release", "");
  GitRunner recording = waiting_runner();
  fixture.repos().git(fixture.clone(), {"remote", "remove", "origin"});

  auto pulled = run_git_pull(recording, fixture.clone(), writes, std::nullopt);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().kind, GitErrorKind::other);
  EXPECT_EQ(pulled.error().message, "Could not read the origin of the data repository");
  auto fetched = fetch_origin(recording, fixture.clone(), std::nullopt);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message, "Could not read the origin of the data repository");
  // The script creates this file at its first pull or fetch, so its absence shows that neither was
  // started.
  EXPECT_FALSE(std::filesystem::exists(bin / "calls"));
  // Even a pull that fails this early leaves the ordinary two-second entry for the root.
  EXPECT_TRUE(time.recent_at(writes, std::chrono::milliseconds(1900), fixture.clone()));
  EXPECT_FALSE(time.recent_at(writes, std::chrono::milliseconds(2100), fixture.clone()));
}

// A pull settles what its fast-forward wrote from its own output: one git run after a
// fast-forward, none after a pull that moved nothing or was refused; past the two-second
// window exactly the files that changed (a removed one included) are still ours.
TEST(DataClonePullSettles, OnlyWhatAFastForwardWroteWithOneDiff) {
  using Fixture = testing::FetchFixture;
  struct Case {
    std::string name;
    std::function<void(const Fixture&)> arrange;
    bool succeeds;
    std::vector<std::string> runs;  // the git commands run, from the pull on
    std::set<std::string> settled;  // of a.md, b.md, c.md and d.md
  };
  // The fast-forward changes a.md, adds c.md and removes b.md, so these three are settled and d.md
  // is not. The refused case has commits on both sides, and nothing is written.
  const std::vector<Case> cases{
      {"moved nothing", [](const Fixture&) {}, true, {"pull"}, {}},
      {"fast-forwarded",
       [](const Fixture& fixture) {
         fixture.advance_origin({{"a.md", "a2\n"}, {"c.md", "c\n"}});
         fixture.remove_from_origin({"b.md"});
       },
       true, {"pull", "diff"}, {"a.md", "b.md", "c.md"}},
      {"refused",
       [](const Fixture& fixture) {
         fixture.advance_origin({{"a.md", "theirs\n"}});
         fixture.repos().commit(fixture.clone(), {{"b.md", "mine\n"}}, "local");
       },
       false, {"pull"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture{{{"a.md", "a\n"}, {"b.md", "b\n"}, {"d.md", "d\n"}}};
    c.arrange(fixture);
    // Every git command by its name, then the fixture's own git.
    const std::filesystem::path log = fixture.repos().root() / "runs";
    // Skips -c and -C together with their values, passes over other options and logs the first
    // plain word: "-c core.fsmonitor=false pull --ff-only" is logged as "pull".
    const std::filesystem::path bin = testing::write_fake_git(
        fixture.repos().root() / "counting",
        "skip=0; for a in \"$@\"; do if [ $skip = 1 ]; then skip=0; continue; fi; case \"$a\" in\n"
        "  -c|-C) skip=1 ;; -*) ;; *) echo \"$a\" >> '" + log.string() + "'; break ;; esac; done\n"
        "exec '" + (fixture.bin() / "git").string() + "' \"$@\"");
    Environment environment = fixture.environment();
    environment.set("PATH", bin.string() + ":" + fixture.bin().string() + ":/usr/bin:/bin");
    SteppedClock time;
    RecentSelfWrites writes{time.clock()};

    auto pulled = run_git_pull(GitRunner(environment), fixture.clone(), writes, std::nullopt);
    ASSERT_TRUE(pulled) << pulled.error().message;
    EXPECT_EQ(pulled->status.success(), c.succeeds) << run_output(pulled);
    std::vector<std::string> runs = lines_of(testing::read_file(log));
    // Drops what ran before the pull, which is not under test. If no pull was logged the list
    // becomes empty and the comparison fails, since each case expects one.
    runs.erase(runs.begin(), std::ranges::find(runs, "pull"));
    EXPECT_EQ(runs, c.runs);
    for (const char* file : {"a.md", "b.md", "c.md", "d.md"}) {
      // At three seconds the root's ordinary entry has run out, so a file still recent must have
      // been settled by itself.
      EXPECT_EQ(time.recent_at(writes, std::chrono::seconds(3), fixture.clone() / file), c.settled.contains(file))
          << file;
    }
  }
}

// A git that records the argv and environment of each fetch and pull, and succeeds.
class RecordedNetworkCalls : public ::testing::Test {
 protected:
  testing::FetchFixture fixture;
  std::filesystem::path log = fixture.repos().root() / "recorded";
  // A call's number is the count of argv files already there, so the first pull or fetch writes
  // 0.argv and 0.env and the next one 1.argv and 1.env. Arguments are written one to a line.
  std::filesystem::path bin = testing::write_fake_git(
      fixture.repos().root() / "recording",
      "for a in \"$@\"; do case \"$a\" in pull|fetch)\n"
      "  n=$(ls '" + log.string() + "' | grep -c 'argv$')\n"
      "  printf '%s\\n' \"$@\" > '" + log.string() + "'/$n.argv; env > '" + log.string() + "'/$n.env\n"
      "  exit 0 ;; esac; done\n"
      "exec /usr/bin/git \"$@\"");
  // Built after the fixture, log and bin that it uses. The log folder is created here because the
  // script writes into it without creating it.
  GitRunner git = [this] {
    std::filesystem::create_directories(log);
    Environment environment = fixture.environment();
    environment.set("PATH", bin.string() + ":/usr/bin:/bin");
    return GitRunner(environment);
  }();
  RecentSelfWrites self_writes;

  void set_origin(const std::string& url) {
    fixture.repos().git(fixture.clone(), {"remote", "set-url", "origin", url});
  }
  // Runs the fetch and then the pull; answers their argv and environment texts.
  std::vector<std::pair<std::string, std::string>> fetch_and_pull(const CredentialEnvironment& credentials) {
    // The order fixes the numbering: the fetch is call 0 and the pull call 1. Use this once in a
    // test, since a second round would write numbers 2 and 3 while 0 and 1 are read again.
    auto fetched = fetch_origin(git, fixture.clone(), credentials);
    EXPECT_TRUE(fetched && fetched->status.success()) << run_output(fetched);
    auto pulled = run_git_pull(git, fixture.clone(), self_writes, credentials);
    EXPECT_TRUE(pulled && pulled->status.success()) << run_output(pulled);
    return {{testing::read_file(log / "0.argv"), testing::read_file(log / "0.env")},
            {testing::read_file(log / "1.argv"), testing::read_file(log / "1.env")}};
  }
};

const std::string fetch_words = "fetch\n--prune\norigin\n";
// Compared against the whole recorded text, so an added, missing or reordered argument fails. The
// three options override pull and merge settings in the user's configuration, such as
// merge.autoStash.
const std::string pull_words = "pull\n--ff-only\n--no-rebase\n--no-autostash\norigin\nmain\n";

TEST_F(RecordedNetworkCalls, AzureDevOpsServerArgumentsFollowTheFsmonitorSetting) {
  set_origin("https://ado.example.test:8443/tfs/coll/proj/_git/repo");
  auto calls = fetch_and_pull(std::nullopt);
  // The keys keep the scheme, host and port of the origin and drop its path. These settings come
  // before the subcommand, where git expects -c.
  const std::string leading =
      "-c\ncore.fsmonitor=false\n"
      "-c\nhttp.https://ado.example.test:8443.proactiveAuth=basic\n"
      "-c\nhttp.https://ado.example.test:8443.emptyAuth=false\n";
  EXPECT_EQ(calls[0].first, leading + fetch_words);
  EXPECT_EQ(calls[1].first, leading + pull_words);
}

TEST_F(RecordedNetworkCalls, AGitHubOriginGetsOnlyTheFsmonitorSetting) {
  auto calls = fetch_and_pull(std::nullopt);
  EXPECT_EQ(calls[0].first, "-c\ncore.fsmonitor=false\n" + fetch_words);
  EXPECT_EQ(calls[1].first, "-c\ncore.fsmonitor=false\n" + pull_words);
  // Without credentials the variable that announces configuration in the environment is absent
  // altogether, not set to zero.
  for (const auto& [argv, env] : calls) EXPECT_EQ(env.find("GIT_CONFIG_COUNT="), std::string::npos);
}

TEST_F(RecordedNetworkCalls, ATokenTravelsOnlyInTheEnvironment) {
  auto credentials = auth_header_env(testing::FetchFixture::origin_url, "tok-123");
  ASSERT_TRUE(credentials);
  const std::string encoded = "eC8kU1Xhm3JnvD5eAP57qX3uEGXaRc==";  // "x-access-token:tok-123"
  for (const auto& [argv, env] : fetch_and_pull(credentials)) {
    // Both the plain and the encoded form are looked for, because Base64 can be reversed by anyone
    // who sees the arguments in a process listing.
    EXPECT_EQ(argv.find("tok-123"), std::string::npos) << argv;
    EXPECT_EQ(argv.find(encoded), std::string::npos) << argv;
    auto variables = lines_of(env);
    auto has = [&](const std::string& line) {
      return std::find(variables.begin(), variables.end(), line) != variables.end();
    };
    // Git reads configuration from numbered key and value variables, and the count says how many
    // pairs there are; a count of 1 means only index 0.
    EXPECT_TRUE(has("GIT_CONFIG_COUNT=1")) << env;
    EXPECT_TRUE(has("GIT_CONFIG_KEY_0=http.https://github.com/.extraHeader")) << env;
    EXPECT_TRUE(has("GIT_CONFIG_VALUE_0=Authorization: Basic " + encoded)) << env;
    std::size_t mentions = 0;
    // Each comparison adds 0 or 1, so this counts the variables that hold the encoded token;
    // exactly one may.
    for (const auto& line : variables) mentions += line.find(encoded) != std::string::npos;
    EXPECT_EQ(mentions, 1u);
  }
}

}  // namespace
}  // namespace veltrix_lib::git
