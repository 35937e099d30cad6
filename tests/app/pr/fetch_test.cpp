// The background fetch and the behind-main indicator on fixture clones: fetched through
// the wrapper that maps the GitHub-form origin to a local bare repository, measured
// from the realign base, cached and announced once per change.
#include "app/pr/fetch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/git/network.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/write_gate.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_git.hpp"

namespace veltrix_lib::pr::fetch {
namespace {

using veltrix::testing::Succeeds;

using ipc::dto::pr::PrBehindMainDto;
using polling::fixture::PollFixture;

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, so a search in it simply finds nothing.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Uses the environment with the fetch wrapper, unlike f.fetch.repos().environment(), under which
// the GitHub-form origin cannot be fetched.
git::GitRunner fixture_git(const PollFixture& f) { return git::GitRunner(f.fetch.environment()); }

// The origin gains b.md and c.md in one step, so the pair reads two files and one commit.
TEST(FetchAndSignal, AFetchedCloneBehindByTwoFilesAndOneCommitIsAnnouncedOnce) {
  PollFixture f;
  f.mount();
  f.fetch.advance_origin({{"b.md", "b\n"}, {"c.md", "c\n"}});

  EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{2, 1}));
  EXPECT_EQ(f.count("pr_main_advanced"), 1u);
  EXPECT_TRUE(f.runtime->lock().value()->last_fetch_at.has_value());
  // Nothing moved since the first call: the same pair is answered again, and the count of
  // announcements below stays at one.
  EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{2, 1}));
  EXPECT_EQ(f.count("pr_main_advanced"), 1u);
  EXPECT_NE(file_text(f.profile / "pr-log.json").find("pr_main_advanced"), std::string::npos);

  // The tick fetches too, and keeps the pair.
  f.stand_in.on("GET", std::string(polling::fixture::kOpenPulls), polling::fixture::hosting::respond(200, "[]"));
  // Two ticks, so that a pair kept by the first but dropped or announced again by the second would
  // show.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(f.tick().has_value());
    EXPECT_EQ(f.runtime->lock().value()->behind_main, (PrBehindMainDto{2, 1}));
  }
  EXPECT_EQ(f.count("pr_main_advanced"), 1u);
}

// Files and commits are counted apart. Main's a.md ends in CRLF and the clone's in LF, which makes
// zero files behind, while the commit that brought it still counts as one.
TEST(FetchAndSignal, APathThatDiffersOnlyByLineEndingsIsNotBehind) {
  PollFixture f;
  f.mount();
  f.fetch.advance_origin({{"a.md", "new\r\n"}});
  // Left uncommitted, so the match with main comes from the file on disk and not from HEAD.
  veltrix::testing::write_file(f.fetch.clone() / "a.md", "new\n");
  EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{0, 1}));
  // The expected value is a success holding an empty list, which a failed measurement would not
  // equal.
  EXPECT_EQ(behind_files(fixture_git(f), f.fetch.clone()), (std::expected<std::vector<std::string>, std::string>{}));
}

// The two histories share no commit, so the base cannot be a common ancestor. It is found by its
// tree: main's only commit has the same a.md and b.md as HEAD, and the clone is behind by nothing.
TEST(FetchAndSignal, AForcePushedMainCarryingHeadsTreeIsTheBase) {
  PollFixture f;
  f.mount();
  const auto& repos = f.fetch.repos();
  repos.commit(f.fetch.clone(), {{"b.md", "local\n"}}, "local");
  // Another history whose one commit holds exactly HEAD's files.
  const auto rewriter = repos.clone(f.fetch.bare(), "rewriter");
  // An orphan branch starts without a parent, which is what cuts the new commit off from the
  // clone's history.
  repos.git(rewriter, {"checkout", "--quiet", "--orphan", "fresh"});
  repos.commit(rewriter, {{"a.md", "a\n"}, {"b.md", "local\n"}}, "rewritten");
  // The new branch does not descend from main, so a push without force would be rejected as no
  // fast-forward.
  repos.git(rewriter, {"push", "--quiet", "--force", "origin", "fresh:main"});
  // Keeps the 40 hex digits of the commit id and drops the newline that git prints after them.
  const std::string tip = repos.git(rewriter, {"rev-parse", "HEAD"}).substr(0, 40);

  EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{0, 0}));
  auto base = realign_base(fixture_git(f), f.fetch.clone());
  ASSERT_TRUE(base.has_value()) << base.error();
  EXPECT_EQ(*base, (RealignBase{tip, RewrittenRemote{tip, 2}, true}));
}

// The indicator follows the main fetched last, and the check answers the failed fetch.
TEST(FetchAndSignal, AFailedFetchStillMeasuresTheFetchedMain) {
  PollFixture f;
  f.mount();
  f.fetch.advance_origin({{"b.md", "b\n"}});
  // What an earlier fetch brought in; this one cannot reach the origin.
  f.fetch.repos().git(f.fetch.clone(),
                      {"fetch", "--quiet", "file://" + f.fetch.bare().string(), "main:refs/remotes/origin/main"});
  // Takes the wrapper off the path: git itself still runs, but the GitHub-form origin no longer
  // leads to the local repository.
  f.env.set("PATH", "/usr/bin:/bin");
  const auto checked = fetch_and_signal(f.app());
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "git fetch --prune origin exited exit code: 128");
  // The pair comes from the remote-tracking ref that was moved by hand above: b.md in one commit.
  // The error returned to the caller does not stop the measurement.
  EXPECT_EQ(f.runtime->lock().value()->behind_main, (PrBehindMainDto{1, 1}));
  // The time of the last fetch is left unset, since no fetch succeeded.
  EXPECT_FALSE(f.runtime->lock().value()->last_fetch_at.has_value());
}

// The counterpart of the other tests: it proves that they reach the local repository through the
// wrapper alone, and that a fetch without it is refused by git before it uses the network.
TEST(FetchAndSignal, WithoutTheWrapperTheGithubOriginFailsHere) {
  PollFixture f;
  auto fetched = git::fetch_origin(git::GitRunner(f.fetch.repos().environment()), f.fetch.clone(), std::nullopt);
  // Success here means only that git was started and finished; its own failure is in the exit
  // status.
  ASSERT_THAT(fetched, Succeeds());
  EXPECT_FALSE(fetched->status.success());
  EXPECT_NE(fetched->stderr_bytes.find("transport 'https' not allowed"), std::string::npos) << fetched->stderr_bytes;
}

TEST(FetchAndSignal, ARejectedCredentialedFetchRecordsOneSuspicion) {
  PollFixture f;
  f.mount();
  f.env.set("PATH", veltrix::testing::write_fake_git(f.fetch.repos().root() / "rejecting",
                                                     "for a in \"$@\"; do [ \"$a\" = fetch ] && { echo 'fatal: unable to "
                                                     "access: The requested URL returned error: 403' >&2; exit 128; }; "
                                                     "done\nexec /usr/bin/git \"$@\"")
                            .string() +
                        ":/usr/bin:/bin");
  fetch_and_signal(f.app());
  fetch_and_signal(f.app());
  EXPECT_EQ(f.runtime->lock().value()->auth_suspect, std::optional<std::string>(std::string(kFetchAuthSuspect)));

  // Without credentials the same answer suspects nothing.
  f.runtime->lock().value()->auth_suspect.reset();
  // The suspicion was cleared just before, so one found after the next call could only be new.
  // With no token sent, a 403 says nothing against a token.
  f.runtime->lock().value()->cached_token.reset();
  fetch_and_signal(f.app());
  EXPECT_FALSE(f.runtime->lock().value()->auth_suspect.has_value());
}

TEST(FetchAndSignal, SignedOutOrAHeldWriteStartsNoGit) {
  PollFixture f;
  f.mount();
  const auto calls = f.fetch.repos().root() / "calls";
  f.env.set("PATH", veltrix::testing::write_fake_git(f.fetch.repos().root() / "recording",
                                                     "echo \"$@\" >> '" + calls.string() + "'\nexit 1")
                            .string());
  // A pair that measuring this clone would not give, so getting it back shows that the cached
  // value was answered.
  f.runtime->lock().value()->behind_main = PrBehindMainDto{3, 4};
  {
    f.runtime->lock().value()->signed_out = true;
    EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{3, 4}));
    f.runtime->lock().value()->signed_out = false;
  }
  {
    // The handle is copied out in a statement of its own, which releases the runtime's lock before
    // fetch_and_signal needs it. The hold in "writing" must last until that call has returned.
    const WriteGateHandle gate = f.runtime->lock().value()->write_gate;
    auto writing = try_hold_write(*gate);
    ASSERT_TRUE(writing.has_value());
    EXPECT_EQ(fetch_and_signal(f.app()), (PrBehindMainDto{3, 4}));
  }
  EXPECT_FALSE(std::filesystem::exists(calls));
  EXPECT_EQ(f.count("pr_main_advanced"), 0u);
}

}  // namespace
}  // namespace veltrix_lib::pr::fetch
